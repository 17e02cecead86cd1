#include "modem/downconverter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace modem {

Downconverter::Downconverter(double sample_rate, double centre_hz, double half_band_hz)
    : rate_(sample_rate), omega_(2 * std::numbers::pi * centre_hz / sample_rate) {
  // Three times the kept half band: the filter's transition runs from the
  // band's edge to where aliases would fold back onto it.
  decimation_ = std::max(1, static_cast<int>(sample_rate / (3 * half_band_hz)));
  const double out_rate = sample_rate / decimation_;
  const double transition = std::max(out_rate - 2 * half_band_hz, 20.0);
  size_t n = static_cast<size_t>(std::ceil(5.5 * sample_rate / transition)) | 1;
  const double cutoff = (out_rate - transition / 2) / 2;  // Hz, the middle of the transition
  double sum = 0;
  std::vector<double> h(n);
  const double mid = (static_cast<double>(n) - 1) / 2;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) - mid;
    const double x = 2 * cutoff / sample_rate * t;
    const double sinc = t == 0 ? 1 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    const double w = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / (n - 1)) +
                     0.08 * std::cos(4 * std::numbers::pi * static_cast<double>(i) / (n - 1));
    h[i] = sinc * w;
    sum += h[i];
  }
  // Tap i meets the input i samples old: the mixer's phase there is folded in.
  for (size_t i = n; i-- > 0;) {
    const std::complex<double> tap = h[i] / sum * std::polar(1.0, omega_ * static_cast<double>(i));
    taps_re_.push_back(static_cast<float>(tap.real()));
    taps_im_.push_back(static_cast<float>(tap.imag()));
  }
  buffer_.assign(n - 1, 0.0f);
  // Output k shows input k * decimation + decimation - 1.
  phasor_ = std::polar(1.0, -omega_ * (decimation_ - 1));
  step_ = std::polar(1.0, -omega_ * decimation_);
}

// The filter is most of the decoder's work at a low sample rate: on x86-64
// it is also built for the wider vectors of later processors, chosen when
// the program loads.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
size_t Downconverter::push(const float* x, size_t count, std::complex<double>* out) {
  const size_t n = taps_re_.size();
  buffer_.resize(n - 1 + count);
  std::copy(x, x + count, buffer_.begin() + static_cast<std::ptrdiff_t>(n - 1));
  const float* taps_re = taps_re_.data();
  const float* taps_im = taps_im_.data();
  size_t made = 0;
  // Block sample k (buffer_[k + n - 1]) is due when since_ + k + 1 is a
  // whole number of decimations; its window is buffer_[k, k + n).
  for (size_t k = static_cast<size_t>(decimation_ - 1 - since_); k < count; k += static_cast<size_t>(decimation_)) {
    const float* window = &buffer_[k];
    float re = 0, im = 0;
#pragma omp simd reduction(+ : re, im)
    for (size_t i = 0; i < n; ++i) {
      re += taps_re[i] * window[i];
      im += taps_im[i] * window[i];
    }
    out[made++] = std::complex<double>(re, im) * phasor_;
    phasor_ *= step_;
    // Rounding drifts its length: set it back to one now and then.
    if (++turns_ == 1024) turns_ = 0, phasor_ /= std::abs(phasor_);
  }
  since_ = static_cast<int>((static_cast<size_t>(since_) + count) % static_cast<size_t>(decimation_));
  std::copy(buffer_.end() - static_cast<std::ptrdiff_t>(n - 1), buffer_.end(), buffer_.begin());
  return made;
}

}  // namespace modem
