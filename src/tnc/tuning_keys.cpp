/*
 * Turns a tuning key into a call on the front end and returns the text to show the operator. Steps
 * and band map searches both start from the tracked mark, read once before anything changes.
 */
#include "tnc/tuning_keys.h"

namespace tnc {

std::string TuningKeys::act(host::TuningAction action) {
  const int64_t now = clock_.now();
  const int at = front_end_.tracked_mark_hz();
  switch (action) {
    case host::TuningAction::kAfc:
      // The reply asks afc() again, so it tells the state after the call.
      front_end_.set_afc(now, !front_end_.afc());
      return front_end_.afc() ? "AFC ON" : "AFC OFF: the receiver stays on its tones";
    case host::TuningAction::kUp:
    case host::TuningAction::kDown: {
      const int to = at + (action == host::TuningAction::kUp ? kStepHz : -kStepHz);
      return front_end_.tune(now, to) ? "tuned to " + std::to_string(to) + " Hz" : "cannot tune to " + std::to_string(to) + " Hz";
    }
    case host::TuningAction::kNextSignal:
    case host::TuningAction::kPreviousSignal: {
      const BandMap::Entry* signal =
          air_.band_watch().map().next(at, action == host::TuningAction::kNextSignal ? 1 : -1);
      if (!signal) return "no signal on the band map";
      // Rounds to the nearest whole hertz, as tune() takes an integer: 2125.6 gives 2126.
      const int to = static_cast<int>(signal->mark_hz + 0.5);
      if (!front_end_.tune(now, to)) return "cannot tune to " + std::to_string(to) + " Hz";
      return "tuned to " + std::to_string(to) + " Hz" + (signal->call.empty() ? "" : ": " + signal->call);
    }
  }
  // Reached just for a value outside the cases above; the text is then empty.
  return {};
}

}  // namespace tnc
