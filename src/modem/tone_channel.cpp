#include "modem/tone_channel.h"

#include <cmath>
#include <numbers>

#include "modem/power.h"

namespace modem {

ToneChannel::ToneChannel(BitFilter filter, int bit_samples) {
  if (filter == BitFilter::matched) {
    taps_.assign(bit_samples, 1.0 / bit_samples);
  } else {
    // Raised-cosine spectrum, roll-off 1: first zeros a baud away, spans
    // two bits either side.
    const int span = 2 * bit_samples;
    double sum = 0;
    for (int i = -span; i <= span; ++i) {
      const double t = static_cast<double>(i) / bit_samples;
      double h;
      if (i == 0)
        h = 1;
      else if (std::abs(std::abs(2 * t) - 1) < 1e-9)
        h = std::numbers::pi / 4 * std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
      else
        h = std::sin(std::numbers::pi * t) / (std::numbers::pi * t) * std::cos(std::numbers::pi * t) /
            (1 - 4 * t * t);
      taps_.push_back(h);
      sum += h;
    }
    for (double& h : taps_) h /= sum;
  }
  boxcar_ = filter == BitFilter::matched;
  history_.assign(2 * taps_.size(), std::complex<double>{});
}

double ToneChannel::push(std::complex<double> z, double hz, double rate) {
  if (hz != step_hz_) step_hz_ = hz, step_ = std::polar(1.0, -2 * std::numbers::pi * hz / rate);
  phasor_ *= step_;
  // Rounding drifts its length: set it back to one now and then.
  if (++turns_ == 1024) turns_ = 0, phasor_ /= std::abs(phasor_);
  const std::complex<double> x = z * phasor_;
  const size_t n = taps_.size();
  at_ = at_ == 0 ? n - 1 : at_ - 1;
  const std::complex<double> old = history_[at_];
  history_[at_] = history_[at_ + n] = x;
  if (boxcar_) {
    sum_ += (x - old) * taps_[0];
    // Rounding drifts a running sum: start it afresh now and then.
    if (++since_ == (1 << 16)) {
      since_ = 0;
      sum_ = 0;
      for (size_t i = 0; i < n; ++i) sum_ += history_[at_ + i] * taps_[0];
    }
    return std::sqrt(power(sum_));
  }
  std::complex<double> y{};
  for (size_t i = 0; i < n; ++i) y += history_[at_ + i] * taps_[i];
  return std::sqrt(power(y));
}

}  // namespace modem
