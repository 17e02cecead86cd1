#include "modem/squelch.h"

#include <algorithm>

#include "modem/ita2.h"

namespace modem {
namespace {

constexpr double kQualityWeight = 0.15;
constexpr double kHysteresis = 0.05;
// How much better than the threshold a run or a lone character must be.
constexpr double kRunMargin = 0.15;
constexpr size_t kHeld = 12;  // codes held, a run of shifts counted as one

}  // namespace

bool Squelch::character(const Code& c, double q, bool first, double tone, bool both, std::vector<Code>* out) {
  last_ = q;
  quality_ += kQualityWeight * (q - quality_);
  if (first) run_ = 0, run_quality_ = 0, run_level_ = 0, held_.clear();
  ++run_;
  run_quality_ += q;
  run_level_ += c.level;
  const bool steady = quality_ >= threshold_ - (open_ ? kHysteresis : 0);
  open_ = threshold_ == 0 || ((open_ || both) && ((steady && (run_ >= 2 || q >= threshold_ + kRunMargin)) ||
                                                    (run_ >= 2 && run_quality_ / run_ >= threshold_ + kRunMargin)));
  if (!open_) {
    hold(c);
    return false;
  }
  // While shut the trackers followed the noise; they know the tones' level
  // now.
  size_t from = 0;
  while (from < held_.size() && held_[from].level < kFaded * tone) ++from;
  out->insert(out->end(), held_.begin() + static_cast<std::ptrdiff_t>(from), held_.end());
  held_.clear();
  out->push_back(c);
  return true;
}

void Squelch::shut() {
  open_ = false;
  quality_ = std::min(quality_, kLockQuality);
  held_.clear();
}

bool Squelch::onset(double level) {
  if (open_ || !(kFaded * level > run_level_ / run_)) return false;
  held_.clear();
  return true;
}

void Squelch::hold(const Code& c) {
  auto is_shift = [](uint8_t code) { return code == kItaFigs || code == kItaLtrs; };
  if (is_shift(c.code) && !held_.empty() && is_shift(held_.back().code))
    held_.back() = c;  // the last of a run of shifts is the one in force
  else if (held_.size() < kHeld)
    held_.push_back(c);
}

}  // namespace modem
