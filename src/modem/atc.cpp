#include "modem/atc.h"

#include <algorithm>
#include <cmath>

namespace modem {
namespace {

// The trackers' time constants, in bits.
constexpr double kAttackBits = 0.5;
constexpr double kDecayBits = 8;
constexpr double kNoiseBits = 4;
// The correction counts from none at this ratio of the peaks to the floor
// to full one above.
constexpr double kAtcFrom = 4.0;

void track(double x, double attack, double decay, double* peak) {
  *peak += (x > *peak ? attack : decay) * (x - *peak);
}

}  // namespace

Atc::Atc(double bit, bool on)
    : on_(on),
      attack_(1 - std::exp(-1 / (kAttackBits * bit))),
      decay_(1 - std::exp(-1 / (kDecayBits * bit))),
      noise_weight_(1 - std::exp(-1 / (kNoiseBits * bit))) {}

double Atc::judge(double a, double b) {
  if (fresh_) mark_on_ = a, space_on_ = b, noise_floor_ = std::min(a, b), fresh_ = false;
  track(a, attack_, decay_, &mark_on_);
  track(b, attack_, decay_, &space_on_);
  noise_floor_ += noise_weight_ * (std::min(a, b) - noise_floor_);
  if (!on_) return a - b;
  const double floor = 0.02 * (mark_on_ + space_on_) + 1e-30;
  const double wm = std::max(mark_on_ - noise_floor_, floor), ws = std::max(space_on_ - noise_floor_, floor);
  const double atc = (wm * (a - noise_floor_ - wm / 2) - ws * (b - noise_floor_ - ws / 2)) / ((wm + ws) / 2);
  const double ratio = (mark_on_ + space_on_) / (2 * noise_floor_ + 1e-30);
  const double weight = std::clamp(ratio - kAtcFrom, 0.0, 1.0);
  return weight * atc + (1 - weight) * (a - b);
}

}  // namespace modem
