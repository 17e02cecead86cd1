/*
 * Joins the terminal's serial line to the simulator, passing the calls on with the line's time.
 */
#include "tnc/sim_line.h"

#include "platform/host/clock.h"

namespace tnc {

void SimLine::configure(int64_t now, const host::LineSettings& settings) {
  // Time up to now is worked out at the old byte time before the new one applies.
  simulator_.advance(now);
  settings_ = settings;
  if (settings.baud <= 0) return;
  // 8N1 makes 1 + 8 + 0 + 1 = 10 bits, about 8.33 ms a byte at 1200 baud.
  const int bits = 1 + settings.data_bits + (settings.parity == 'N' ? 0 : 1) + settings.stop_bits;
  simulator_.set_byte_time(bits * host::kSecond / settings.baud);
}

void SimLine::set_modem(int64_t, bool dtr, bool rts) {
  dtr_ = dtr;
  rts_ = rts;
}

bool SimLine::receive(int64_t now, uint8_t* byte, uint8_t* errors) {
  *errors = 0;
  return simulator_.to_terminal(now, byte);
}

int64_t SimLine::receive_ready_at(int64_t now) const {
  return simulator_.output_ready_at(now);
}

int64_t SimLine::next_event(int64_t now) const {
  return simulator_.next_event(now);
}

}  // namespace tnc
