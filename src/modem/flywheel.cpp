/*
 * Predicts character starts from a phase and a period, and checks the phase against framing scores
 * averaged per cell of one period. follow corrects the period but only proposes a start; the
 * prediction advances when next receives the start taken. resync moves the prediction and the
 * anchor together.
 */
#include "modem/flywheel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace modem {
namespace {

// How far one character's timing moves the phase and the period.
constexpr double kPhaseGain = 0.3;
constexpr double kPeriodGain = 0.03;
constexpr double kPeriodLimit = 0.03;  // of the nominal character period
constexpr double kFramingWeight = 0.1;
// How much better another phase must frame to be taken.
constexpr double kResync = 0.4;

}  // namespace

Flywheel::Flywheel(double period)
    : nominal_(period), period_(period), framing_(static_cast<size_t>(std::lround(period)), 0.0) {}

void Flywheel::lock(double t0) {
  locked_ = true;
  period_ = nominal_;
  anchor_ = t0;
  next_start_ = t0 + period_;
}

size_t Flywheel::cell(double index) const {
  double phase = (index - anchor_) / period_;
  // The floor wraps times before the anchor into the cycle as well; the min below catches a phase
  // that rounds up to 1.
  phase -= std::floor(phase);
  return std::min(framing_.size() - 1, static_cast<size_t>(phase * static_cast<double>(framing_.size())));
}

void Flywheel::score(double index, double score) {
  double& c = framing_[cell(index)];
  c += kFramingWeight * (score - c);
}

bool Flywheel::resync(double at, double min_shift) {
  const int64_t cells = static_cast<int64_t>(framing_.size());
  const int64_t here = static_cast<int64_t>(cell(at));
  const int64_t best = std::max_element(framing_.begin(), framing_.end()) - framing_.begin();
  // The short way round the cycle: with 100 cells, here 95 and best 5 give +10, not -90.
  const int64_t shift = (best - here + cells + cells / 2) % cells - cells / 2;
  if (!(std::abs(shift) > min_shift && framing_[best] > framing_[here] + kResync)) return false;
  // Counted from the new phase, the best cell becomes this one.
  const double moved = static_cast<double>(shift) * period_ / static_cast<double>(cells);
  next_start_ += moved;
  anchor_ += moved;
  std::rotate(framing_.begin(), framing_.begin() + (shift + cells) % cells, framing_.end());
  return true;
}

double Flywheel::follow(double found) {
  const double error = found - next_start_;
  // From a nominal period of 100, a start found 10 late lengthens the period by 0.3, within 97 to
  // 103, and moves the start by 3.
  period_ = std::clamp(period_ + kPeriodGain * error, nominal_ * (1 - kPeriodLimit), nominal_ * (1 + kPeriodLimit));
  return next_start_ + kPhaseGain * error;
}

void Flywheel::next(double t0) {
  anchor_ = t0;
  next_start_ = t0 + period_;
}

bool Flywheel::framing_lost(bool stop_is_mark) {
  framing_errors_ = stop_is_mark ? 0 : framing_errors_ + 1;
  if (framing_errors_ < 2) return false;
  // Counting restarts, so another report takes two more failures.
  framing_errors_ = 0;
  return true;
}

}  // namespace modem
