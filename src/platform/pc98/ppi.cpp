#include "platform/pc98/ppi.h"

namespace pc98 {

void Ppi::reset() {
  state_.mode_word = 0x80;
  write_port_c(kPortCBeeperOff);
}

void Ppi::bind(PortBus& bus) {
  bus.bind_read(kPpiPortA, [this] { return read_port_a(); });
  bus.bind_read(kPpiPortB, [this] { return read_port_b(); });
  bus.bind_read(kPpiPortC, [this] { return read_port_c(); });
  bus.bind_write(kPpiPortC, [this](PortValue v) { write_port_c(v); });
  bus.bind_write(kPpiControl, [this](PortValue v) { write_control(v); });
}

uint8_t Ppi::read_port_b() const {
  uint8_t value = kPortBRing | kPortBCts | kPortBCarrier;  // the inputs are active low
  if (ci && ci()) value &= ~kPortBRing;
  if (cts && cts()) value &= ~kPortBCts;
  if (cd && cd()) value &= ~kPortBCarrier;
  return value;
}

void Ppi::write_port_c(uint8_t value) {
  const PpiPortC old = state_.port_c;
  if (value == old.raw) return;
  state_.port_c.raw = value;
  if (on_port_c) on_port_c(value);
  if (state_.port_c.beeper_on() != old.beeper_on() && on_beeper) on_beeper(state_.port_c.beeper_on());
}

void Ppi::write_control(uint8_t value) {
  if (value & 0x80) {
    // Port C stays as it is: the board's outputs (beeper, RS-232C interrupt
    // enables) do not flicker when a mode word comes.
    state_.mode_word = value;
    return;
  }
  const uint8_t bit = static_cast<uint8_t>(1u << ((value >> 1) & 0x07));
  write_port_c((value & 0x01) ? (state_.port_c.raw | bit) : (state_.port_c.raw & ~bit));
}

}  // namespace pc98
