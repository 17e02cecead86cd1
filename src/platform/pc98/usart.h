// The 8251A USART of the PC-9801's built-in RS-232C port.
//
//   30h  read: received data          write: data to send
//   32h  read: status                 write: mode byte, sync characters or command
//
// Mode byte (asynchronous when bits 1..0 are not 00):
//   bits 1..0  clock factor: 00 synchronous, 01 x1, 10 x16, 11 x64
//   bits 3..2  data bits: 00 five, 01 six, 10 seven, 11 eight
//   bit  4     parity enable          bit 5  even parity (when enabled)
//   bits 7..6  stop bits: 01 one, 10 one and a half, 11 two (00 invalid)
//   synchronous: bit 6 external sync detect, bit 7 one sync character (else two)
// Command byte:
//   bit 0 TxEN   bit 1 DTR   bit 2 RxE   bit 3 SBRK   bit 4 ER (clears PE, OE, FE)
//   bit 5 RTS    bit 6 IR (internal reset: back to expecting a mode byte)   bit 7 EH
// Status byte:
//   bit 0 TxRDY  bit 1 RxRDY  bit 2 TxEMPTY  bit 3 PE  bit 4 OE  bit 5 FE
//   bit 6 SYNDET (always 0)   bit 7 DSR
//
// Writes to 32h walk the chip's own sequence: after reset (or IR) a mode
// byte; after a synchronous mode byte one or two sync characters; then
// commands.  Three 00h and a 40h therefore bring it to "expecting a mode
// byte" from any state.
//
// Timing: one character time is (start + data + parity + stop bits) / bit
// rate, the bit rate being the clock from 8253 counter 2 over the mode's
// factor.  A data write puts the byte on the line at once (TxEN set) and
// holds TxRDY low for one character time; the receiver takes at most one
// byte from the line per character time, and only into an empty buffer, so
// the line keeps whatever the program has not read yet.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/host/line.h"
#include "platform/pc98/port_bus.h"

namespace pc98 {

constexpr Port kUsartData = 0x30;
constexpr Port kUsartControl = 0x32;

constexpr uint8_t kUsartTxReady = 0x01;
constexpr uint8_t kUsartRxReady = 0x02;
constexpr uint8_t kUsartTxEmpty = 0x04;
constexpr uint8_t kUsartParityError = 0x08;
constexpr uint8_t kUsartOverrunError = 0x10;
constexpr uint8_t kUsartFramingError = 0x20;
constexpr uint8_t kUsartSyncDetect = 0x40;
constexpr uint8_t kUsartDsr = 0x80;
constexpr uint8_t kUsartErrors = kUsartParityError | kUsartOverrunError | kUsartFramingError;

constexpr uint8_t kUsartTxEnable = 0x01;
constexpr uint8_t kUsartDtr = 0x02;
constexpr uint8_t kUsartRxEnable = 0x04;
constexpr uint8_t kUsartSendBreak = 0x08;
constexpr uint8_t kUsartErrorReset = 0x10;
constexpr uint8_t kUsartRts = 0x20;
constexpr uint8_t kUsartInternalReset = 0x40;
constexpr uint8_t kUsartHunt = 0x80;

// A view of a mode byte.
struct UsartMode {
  uint8_t raw = 0;
  bool synchronous() const { return (raw & 0x03) == 0; }
  int factor() const {
    static constexpr int kFactors[4] = {1, 1, 16, 64};
    return kFactors[raw & 0x03];
  }
  int data_bits() const { return 5 + ((raw >> 2) & 0x03); }
  bool parity_enabled() const { return raw & 0x10; }
  bool even_parity() const { return raw & 0x20; }
  // Stop bits in halves: 2, 3 or 4 (the invalid 00 counts as one stop bit).
  int stop_halves() const {
    static constexpr int kHalves[4] = {2, 2, 3, 4};
    return kHalves[raw >> 6];
  }
  bool one_sync_character() const { return raw & 0x80; }
};

// A view of a command byte.
struct UsartCommand {
  uint8_t raw = 0;
  bool tx_enable() const { return raw & kUsartTxEnable; }
  bool dtr() const { return raw & kUsartDtr; }
  bool rx_enable() const { return raw & kUsartRxEnable; }
  bool send_break() const { return raw & kUsartSendBreak; }
  bool error_reset() const { return raw & kUsartErrorReset; }
  bool rts() const { return raw & kUsartRts; }
  bool internal_reset() const { return raw & kUsartInternalReset; }
  bool hunt() const { return raw & kUsartHunt; }
};

struct UsartState {
  enum class Expect : uint8_t { kMode, kSync1, kSync2, kCommand };
  Expect expect = Expect::kMode;
  UsartMode mode;
  bool mode_known = false;  // no mode byte since reset: nothing to apply
  UsartCommand command;
  uint8_t errors = 0;  // PE, OE, FE as in the status byte; sticky until ER
  // Receiver: a one-byte buffer, and the earliest time the next byte may be
  // taken from the line.
  uint8_t rx_buffer = 0;
  bool rx_full = false;
  int64_t rx_gate = -host::kNever;
  // Transmitter: a one-byte buffer held while TxEN is clear or the previous
  // character is still going out, which it does until tx_busy_until.
  uint8_t tx_buffer = 0;
  bool tx_full = false;
  int64_t tx_busy_until = -host::kNever;
};

class Usart {
 public:
  Usart(host::Line& line, std::function<int64_t()> now);

  // Power-on: expecting a mode byte, all command bits off, both buffers
  // empty.  The line is told that DTR and RTS are off (a host port may have
  // raised them when it was opened).
  void reset();
  void bind(PortBus& bus);

  // The clock from 8253 counter 2 in Hz (0: none).  With a mode byte it
  // gives the bit rate; the line is configured when the framing changes.
  void set_clock(int64_t hz);

  // Takes a byte from the line if the receiver may (RxE, buffer empty, one
  // character time since the previous one) and sends a held byte when its
  // time has come.  The machine calls it at each of its device events.
  void advance(int64_t now);
  // When advance() may next do something by itself: the end of the receive
  // pacing gate while the receiver waits for a byte, or the moment a held
  // byte can go out.  kNever when neither: receiver off, buffer full, or
  // the gate already open (advance() found the line empty, so only the
  // line's own events can bring the next byte).
  int64_t next_event(int64_t now) const;
  // When the receiver can take the line's next byte: the later of the gate
  // and the line having it; kNever while the receiver is off or full or
  // nothing is known to come.
  int64_t next_byte_at(int64_t now) const;
  // When a held byte can go out; kNever when none is held.
  int64_t next_send_at(int64_t now) const;

  // The RxRDY pin, which the board wires to IRQ 4 through the PPI's
  // receive-ready interrupt enable.  on_rx_ready is called on every change.
  bool rx_ready() const { return state_.rx_full && state_.command.rx_enable(); }
  std::function<void(bool)> on_rx_ready;
  // Called for every byte that goes out on the line.
  std::function<void()> on_sent;

  // Port handlers, as bound on the bus.
  uint8_t read_data();
  uint8_t read_status();
  void write_data(uint8_t value);
  void write_control(uint8_t value);

  const UsartState& state() const { return state_; }
  // One character time in ns for the current framing and clock (0 while the
  // rate is unknown: then nothing is paced).
  int64_t character_time() const;
  // Features that the program used and this model does not provide, one
  // line each, each said once.
  const std::string& note() const { return note_; }

 private:
  enum Feature : unsigned { kSync = 1, kBreak = 2, kNoClock = 4, kTxOverwrite = 8, kBadStop = 16 };

  void write_mode(uint8_t value);
  void write_command(int64_t now, uint8_t value);
  void internal_reset(int64_t now);
  void apply_settings(int64_t now);
  void send_held(int64_t now);
  void update_rx_pin();
  void note_once(Feature feature, const char* text);

  host::Line& line_;
  std::function<int64_t()> now_;
  UsartState state_;
  int64_t clock_hz_ = 0;
  bool applied_valid_ = false;
  host::LineSettings applied_;
  bool modem_dtr_ = false;  // what the line was last told
  bool modem_rts_ = false;
  bool pin_ = false;
  unsigned noted_ = 0;
  std::string note_;
};

}  // namespace pc98
