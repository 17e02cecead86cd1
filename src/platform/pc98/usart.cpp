/*
 * Models the serial chip on demand, with no clock of its own. Status reads, writes and the
 * machine's device events catch up through advance(), which sends a held byte and then tries to
 * take one from the line. write_control() treats a byte as mode, sync character or command
 * according to state_.expect. tx_busy_until and rx_gate pace the two directions by
 * character_time(), which needs both a mode byte and a clock.
 */
#include "platform/pc98/usart.h"

#include <algorithm>

namespace pc98 {

// The line is held by reference and must outlive this object. Nothing is said to it before reset()
// or a later call.
Usart::Usart(host::Line& line, std::function<int64_t()> now) : line_(line), now_(std::move(now)) {}

void Usart::reset() {
  const int64_t now = now_();
  modem_dtr_ = modem_rts_ = false;  // said once, below
  internal_reset(now);
  // internal_reset() keeps the mode, so power-on has to forget it here; until a mode byte comes,
  // character_time() is 0 and apply_settings() does nothing.
  state_.mode = UsartMode{};
  state_.mode_known = false;
  line_.set_modem(now, false, false);
}

void Usart::bind(PortBus& bus) {
  bus.bind_read(kUsartData, [this] { return read_data(); });
  bus.bind_read(kUsartControl, [this] { return read_status(); });
  bus.bind_write(kUsartData, [this](PortValue v) { write_data(v); });
  bus.bind_write(kUsartControl, [this](PortValue v) { write_control(v); });
}

void Usart::set_clock(int64_t hz) {
  clock_hz_ = std::max<int64_t>(hz, 0);
  apply_settings(now_());
}

int64_t Usart::character_time() const {
  if (!state_.mode_known || clock_hz_ <= 0) return 0;
  const UsartMode m = state_.mode;
  const int bits = m.data_bits() + (m.parity_enabled() ? 1 : 0);
  // Synchronous characters have no start and stop bits.
  const int64_t halves = m.synchronous() ? 2 * bits : 2 * (1 + bits) + m.stop_halves();
  // Counting in half bits keeps one and a half stop bits exact. Mode 4Eh (x16, eight data bits, no
  // parity, one stop bit) has 20 halves; at 153600 Hz that is 20 * 16 * 10^9 / 307200 = 1041666
  // ns.
  return halves * m.factor() * 1'000'000'000 / (2 * clock_hz_);
}

void Usart::advance(int64_t now) {
  send_held(now);
  if (!state_.command.rx_enable() || state_.rx_full || now < state_.rx_gate) return;
  uint8_t byte = 0;
  uint8_t errors = 0;
  if (!line_.receive(now, &byte, &errors)) return;
  const int64_t ct = character_time();
  if (ct == 0) note_once(kNoClock, "8251A: no clock from 8253 counter 2, the line is not paced");
  state_.rx_buffer = byte;
  state_.rx_full = true;
  state_.errors |= errors & kUsartErrors;
  // The next byte may come one character time after this one.
  state_.rx_gate = now + ct;
  update_rx_pin();
}

int64_t Usart::next_event(int64_t now) const {
  int64_t next = host::kNever;
  if (state_.command.rx_enable() && !state_.rx_full && state_.rx_gate > now) next = state_.rx_gate;
  // A time already past is not reported: advance() at that moment has sent the byte, so it should
  // be called first.
  if (state_.tx_full && state_.command.tx_enable() && state_.tx_busy_until > now)
    next = std::min(next, state_.tx_busy_until);
  return next;
}

int64_t Usart::next_send_at(int64_t now) const {
  if (!state_.tx_full || !state_.command.tx_enable()) return host::kNever;
  return std::max(now, state_.tx_busy_until);
}

int64_t Usart::next_byte_at(int64_t now) const {
  if (!state_.command.rx_enable() || state_.rx_full) return host::kNever;
  const int64_t data = line_.receive_ready_at(now);
  return data == host::kNever ? host::kNever : std::max(state_.rx_gate, data);
}

uint8_t Usart::read_data() {
  // No advance() here: a read without RxRDY returns the old byte, as on the
  // chip, and never swallows a byte the program has not seen announced.
  const uint8_t value = state_.rx_buffer;
  // The pin must fall between bytes, or update_rx_pin() would see no change and the next byte
  // would not be announced.
  state_.rx_full = false;
  update_rx_pin();
  return value;
}

uint8_t Usart::read_status() {
  const int64_t now = now_();
  advance(now);
  uint8_t status = state_.errors;
  // Both bits go low and high together, and TxEN plays no part in them.
  if (!state_.tx_full && now >= state_.tx_busy_until) status |= kUsartTxReady | kUsartTxEmpty;
  if (rx_ready()) status |= kUsartRxReady;
  if (line_.dsr(now)) status |= kUsartDsr;
  return status;
}

void Usart::write_data(uint8_t value) {
  const int64_t now = now_();
  // A held byte whose turn has come goes out first; otherwise the new value would overwrite it.
  advance(now);
  if (state_.tx_full)
    note_once(kTxOverwrite, "8251A: data written while TxRDY was low replaced the held byte");
  state_.tx_buffer = value;
  state_.tx_full = true;
  send_held(now);
}

void Usart::write_control(uint8_t value) {
  const int64_t now = now_();
  advance(now);
  using Expect = UsartState::Expect;
  switch (state_.expect) {
    case Expect::kMode:
      write_mode(value);
      // From kMode, three 00h and a 40h go like this: the first 00h is a synchronous mode with two
      // sync characters, the next two are taken as those characters, and 40h arrives as a command
      // with internal reset set.
      if (!state_.mode.synchronous())
        state_.expect = Expect::kCommand;
      else
        state_.expect = state_.mode.one_sync_character() ? Expect::kSync2 : Expect::kSync1;
      apply_settings(now);
      break;
    case Expect::kSync1:  // the first of two sync characters: kept by nobody
      state_.expect = Expect::kSync2;
      break;
    case Expect::kSync2:  // the last sync character
      state_.expect = Expect::kCommand;
      break;
    case Expect::kCommand:
      write_command(now, value);
      break;
  }
  // A command may just have enabled the receiver, so a waiting byte is taken now and not at the
  // next event.
  advance(now);
}

void Usart::write_mode(uint8_t value) {
  state_.mode.raw = value;
  state_.mode_known = true;
  if (state_.mode.synchronous())
    note_once(kSync, "8251A: synchronous mode is not provided, bytes pass unframed");
  else if ((value >> 6) == 0)
    note_once(kBadStop, "8251A: mode byte with the invalid stop-bit code 00, one stop bit used");
}

void Usart::write_command(int64_t now, uint8_t value) {
  const UsartCommand command{value};
  // Internal reset wins over the rest of the byte: its other bits are not stored or acted on.
  if (command.internal_reset()) {
    internal_reset(now);
    return;
  }
  // Stored before the calls below, since send_held() and the receive pin both depend on the enable
  // bits.
  state_.command = command;
  if (command.error_reset()) state_.errors = 0;
  if (command.send_break()) note_once(kBreak, "8251A: send break is not provided");
  if (command.dtr() != modem_dtr_ || command.rts() != modem_rts_) {
    modem_dtr_ = command.dtr();
    modem_rts_ = command.rts();
    line_.set_modem(now, modem_dtr_, modem_rts_);
  }
  send_held(now);
  update_rx_pin();
}

void Usart::internal_reset(int64_t now) {
  // The receive gate belongs to the wire, not to the chip: a reset does not
  // let the next byte in sooner than the line could bring it.
  const int64_t rx_gate = state_.rx_gate;
  const UsartMode mode = state_.mode;
  const bool mode_known = state_.mode_known;
  // Drops the unread byte, the held byte and the errors, and sets expect back to kMode. The old
  // mode is put back so that timing works until the next mode byte.
  state_ = UsartState{};
  state_.rx_gate = rx_gate;
  state_.mode = mode;
  state_.mode_known = mode_known;
  if (modem_dtr_ || modem_rts_) {
    modem_dtr_ = modem_rts_ = false;
    line_.set_modem(now, false, false);
  }
  update_rx_pin();
}

void Usart::apply_settings(int64_t now) {
  if (!state_.mode_known || state_.mode.synchronous() || clock_hz_ <= 0) return;
  const UsartMode m = state_.mode;
  host::LineSettings settings;
  const int64_t factor = m.factor();
  // Rounds to the nearest rate: 153610 Hz at x16 gives 9601, where plain division would give 9600.
  settings.baud = static_cast<int>((clock_hz_ + factor / 2) / factor);
  settings.data_bits = m.data_bits();
  settings.parity = !m.parity_enabled() ? 'N' : m.even_parity() ? 'E' : 'O';
  // A host line knows one or two stop bits; one and a half goes out as two.
  settings.stop_bits = m.stop_halves() == 2 ? 1 : 2;
  if (applied_valid_ && settings.baud == applied_.baud && settings.data_bits == applied_.data_bits &&
      settings.parity == applied_.parity && settings.stop_bits == applied_.stop_bits)
    return;
  applied_ = settings;
  applied_valid_ = true;
  line_.configure(now, settings);
}

void Usart::send_held(int64_t now) {
  if (!state_.tx_full || !state_.command.tx_enable() || now < state_.tx_busy_until) return;
  const int64_t ct = character_time();
  if (ct == 0) note_once(kNoClock, "8251A: no clock from 8253 counter 2, the line is not paced");
  line_.send(now, state_.tx_buffer);
  // The transmitter's state is settled before on_sent runs, so a hook that writes the next byte
  // finds the buffer free and that byte is held for its turn.
  state_.tx_full = false;
  state_.tx_busy_until = now + ct;
  if (on_sent) on_sent();
}

void Usart::update_rx_pin() {
  const bool pin = rx_ready();
  if (pin == pin_) return;
  // Set before the hook is called: if the hook reads the data at once, the nested call must see
  // the pin high to report its fall.
  pin_ = pin;
  if (on_rx_ready) on_rx_ready(pin);
}

void Usart::note_once(Feature feature, const char* text) {
  if (noted_ & feature) return;
  noted_ |= feature;
  note_ += text;
  note_ += '\n';
}

}  // namespace pc98
