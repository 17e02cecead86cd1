/*
 * Passes the terminal line's calls on to the TNC front end, keeping for itself just the last
 * settings and modem signals.
 */
#include "tnc/tnc_line.h"

#include "platform/host/clock.h"
#include "tnc/simulator.h"

namespace tnc {

void TncLine::configure(int64_t now, const host::LineSettings& settings) {
  // Runs the TNC up to now first, so that the time already past is worked at the old byte time.
  tnc_->advance(now);
  settings_ = settings;
  // Without a positive speed the TNC keeps its earlier byte time.
  if (settings.baud <= 0) return;
  tnc_->set_byte_time(settings.character_time());
}

void TncLine::set_modem(int64_t, bool dtr, bool rts) {
  dtr_ = dtr;
  rts_ = rts;
}

bool TncLine::receive(int64_t now, uint8_t* byte, uint8_t* errors) {
  *errors = 0;
  return tnc_->to_terminal(now, byte);
}

int64_t TncLine::receive_ready_at(int64_t now) const {
  return tnc_->output_ready_at(now);
}

int64_t TncLine::next_event(int64_t now) const {
  return tnc_->next_event(now);
}

SimLine::SimLine(const Config& config) : TncLine(std::make_unique<Simulator>(config)) {}

SimLine::SimLine(const Config& config, const SimOptions& options, Truth truth)
    : TncLine(std::make_unique<Simulator>(config, options, std::move(truth))) {}

}  // namespace tnc
