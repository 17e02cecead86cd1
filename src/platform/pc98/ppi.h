// The PC-9801's system 8255 PPI.
//
//   31h  port A, read: the DIP switches (a fixed value)
//   33h  port B, read: inputs, 0 = asserted where a signal is named
//          bit 7 CI (RS-232C ring)   bit 6 CS (RS-232C CTS)   bit 5 CD (RS-232C carrier)
//          bits 4..0 fixed at 0 (no expansion interrupt, no parity errors,
//          calendar data 0)
//   35h  port C, read/write latch
//          bit 0 RXRE receive-ready interrupt enable   bit 1 TXEE transmitter-empty
//          interrupt enable   bit 2 TXRE transmit-ready interrupt enable
//          bit 3 BUZ beeper, 0 = sounding   bits 7..4 kept, no effect here
//   37h  control, write
//          bit 7 = 0: bit set/reset of port C, bits 3..1 the bit, bit 0 the value
//                     (06h beeper on, 07h beeper off)
//          bit 7 = 1: mode word; accepted, the port C latch is kept
//
// The chip does not know the board: the RS-232C inputs and the outputs of
// port C are hooks that the board connects.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/pc98/port_bus.h"

namespace pc98 {

constexpr Port kPpiPortA = 0x31;
constexpr Port kPpiPortB = 0x33;
constexpr Port kPpiPortC = 0x35;
constexpr Port kPpiControl = 0x37;

constexpr uint8_t kPortBRing = 0x80;
constexpr uint8_t kPortBCts = 0x40;
constexpr uint8_t kPortBCarrier = 0x20;

constexpr uint8_t kPortCRxReadyEnable = 0x01;
constexpr uint8_t kPortCTxEmptyEnable = 0x02;
constexpr uint8_t kPortCTxReadyEnable = 0x04;
constexpr uint8_t kPortCBeeperOff = 0x08;

// A view of the port C latch.
struct PpiPortC {
  uint8_t raw = kPortCBeeperOff;
  bool rx_ready_enable() const { return raw & kPortCRxReadyEnable; }
  bool tx_empty_enable() const { return raw & kPortCTxEmptyEnable; }
  bool tx_ready_enable() const { return raw & kPortCTxReadyEnable; }
  bool beeper_on() const { return !(raw & kPortCBeeperOff); }
};

struct PpiState {
  PpiPortC port_c;
  uint8_t mode_word = 0x80;  // last mode word written; nothing depends on it
};

class Ppi {
 public:
  explicit Ppi(uint8_t dip_switches = 0xFF) : dip_switches_(dip_switches) {}

  // Beeper off, the RS-232C interrupt enables off, the other bits of port C
  // clear.  The hooks hear about what changed.
  void reset();
  void bind(PortBus& bus);

  // Inputs: whether the line asserts CTS, CD and CI.  Unset: not asserted.
  std::function<bool()> cts;
  std::function<bool()> cd;
  std::function<bool()> ci;
  // Outputs: port C after every change, and the beeper on every change.
  std::function<void(uint8_t)> on_port_c;
  std::function<void(bool)> on_beeper;

  bool rx_interrupt_enabled() const { return state_.port_c.rx_ready_enable(); }
  bool beeper_on() const { return state_.port_c.beeper_on(); }
  const PpiState& state() const { return state_; }

  // Port handlers, as bound on the bus.
  uint8_t read_port_a() const { return dip_switches_; }
  uint8_t read_port_b() const;
  uint8_t read_port_c() const { return state_.port_c.raw; }
  void write_port_c(uint8_t value);
  void write_control(uint8_t value);

 private:
  uint8_t dip_switches_;
  PpiState state_;
};

}  // namespace pc98
