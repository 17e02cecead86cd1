#include "modem/atc.h"

#include <algorithm>
#include <cmath>

namespace modem {
namespace {

// The trackers' time constants, in bits.
constexpr double kAttackBits = 0.5;
constexpr double kDecayBits = 8;
constexpr double kNoiseBits = 4;
// The window around the pair decided, in bits.
constexpr double kBackBits = 5;
constexpr double kAheadBits = 1;
// The correction counts from none at this ratio of the stronger peak to the
// floor to full one above.
constexpr double kAtcFrom = 4.0;

void peak(double x, double attack, double decay, double* p) { *p += (x > *p ? attack : decay) * (x - *p); }

double judged(double a, double b, double mark_on, double space_on, double floor, double weight) {
  const double least = 0.02 * (mark_on + space_on) + 1e-30;
  const double wm = std::max(mark_on - floor, least), ws = std::max(space_on - floor, least);
  const double atc = (wm * (a - floor - wm / 2) - ws * (b - floor - ws / 2)) / ((wm + ws) / 2);
  return weight * atc + (1 - weight) * (a - b);
}

}  // namespace

void Atc::Levels::add(double a, double b, int sign) {
  if (a > b)
    mark += sign * a, marks += sign, floor += sign * b;
  else
    space += sign * b, spaces += sign, floor += sign * a;
}

Atc::Atc(double bit, bool on)
    : on_(on),
      attack_(1 - std::exp(-1 / (kAttackBits * bit))),
      decay_(1 - std::exp(-1 / (kDecayBits * bit))),
      noise_weight_(1 - std::exp(-1 / (kNoiseBits * bit))),
      lag_(std::max(1, static_cast<int>(std::lround(kAheadBits * bit)))) {
  const size_t size = static_cast<size_t>(lag_) + std::max<size_t>(2, std::lround(kBackBits * bit)) + 1;
  marks_.assign(size, 0.0);
  spaces_.assign(size, 0.0);
  inverse_.assign(size + 1, 0.0);
  for (size_t k = 1; k <= size; ++k) inverse_[k] = 1.0 / static_cast<double>(k);
}

void Atc::restart() {
  fresh_ = true;
  held_ = 0;
  window_ = Levels{};
}

void Atc::track(double a, double b) {
  if (fresh_) mark_on_ = a, space_on_ = b, noise_floor_ = std::min(a, b), fresh_ = false;
  peak(a, attack_, decay_, &mark_on_);
  peak(b, attack_, decay_, &space_on_);
  noise_floor_ += noise_weight_ * (std::min(a, b) - noise_floor_);
}

// The running sums again from the pairs held, now and then, so that their
// rounding does not build up.
void Atc::recount() {
  const size_t size = marks_.size();
  window_ = Levels{};
  for (size_t k = 0; k < held_; ++k) {
    const size_t i = (newest_ + size - k) % size;
    window_.add(marks_[i], spaces_[i], 1);
  }
  since_recount_ = 0;
}

std::optional<double> Atc::judge(double a, double b) {
  const size_t size = marks_.size();
  newest_ = newest_ + 1 == size ? 0 : newest_ + 1;
  if (held_ == size) window_.add(marks_[newest_], spaces_[newest_], -1);  // the oldest leaves
  marks_[newest_] = a, spaces_[newest_] = b;
  held_ = std::min(held_ + 1, size);
  window_.add(a, b, 1);
  if (++since_recount_ >= size) recount();
  if (held_ <= static_cast<size_t>(lag_)) return std::nullopt;
  const size_t at = newest_ >= static_cast<size_t>(lag_) ? newest_ - lag_ : newest_ + size - lag_;
  const double x = marks_[at], y = spaces_[at];

  track(x, y);
  if (!on_) return x - y;
  // The stronger tone's: with the other in a notch the correction is
  // needed most.
  // (Divided only between none and full: divisions are the costly part of
  // a pair's work.)
  const double stronger = std::max(mark_on_, space_on_);
  const double weight = stronger <= kAtcFrom * noise_floor_         ? 0
                        : stronger >= (kAtcFrom + 1) * noise_floor_ ? 1
                                                                     : stronger / noise_floor_ - kAtcFrom;
  // The counts are at most the window's size: their reciprocals from a table.
  const double floor = window_.floor * inverse_[held_];
  const double mark_on = window_.marks ? window_.mark * inverse_[window_.marks] : floor;
  const double space_on = window_.spaces ? window_.space * inverse_[window_.spaces] : floor;
  return judged(x, y, mark_on, space_on, floor, weight);
}

}  // namespace modem
