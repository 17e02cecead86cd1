/*
 * Turns audio into rows of decibel values and measures the level of a single block. The
 * constructor fixes window, scale and bin range; push then keeps the newest samples in a ring that
 * carries over between calls, so frames do not depend on how the input is cut into blocks.
 * level_of keeps no state.
 */
#include "modem/passband.h"

#include <algorithm>
#include <cmath>

#include "modem/fft.h"

namespace modem {

namespace {

constexpr double kMaxBinHz = 8;
constexpr double kFloorDb = -140;  // what an empty bin or silence reads

size_t power_of_two_at_least(double n) {
  size_t size = 1;
  while (static_cast<double>(size) < n) size *= 2;
  return size;
}

// Zero power never reaches log10, so the result stays finite.
double decibels(double power) { return power > 0 ? std::max(kFloorDb, 10 * std::log10(power)) : kFloorDb; }

}  // namespace

Spectrum::Spectrum(double rate, double low_hz, double high_hz, double frames_per_second)
    : hop_(std::max<size_t>(1, static_cast<size_t>(rate / frames_per_second))) {
  // At 8000 Hz this asks for 1000 points and gets 1024, so bins are 7.8125 Hz wide; 300 to 2900 Hz
  // then gives first bin 38, end bin 372 (exclusive) and 334 values.
  const size_t n = power_of_two_at_least(rate / kMaxBinHz);
  ring_.assign(n, 0.0f);
  window_.resize(n);
  work_.resize(n);
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n)));
    sum += window_[i];
  }
  // A sine of amplitude A puts A * sum / 2 into its bin: 0 dB at full scale.
  gain_ = 2 / sum;
  bin_hz_ = rate / static_cast<double>(n);
  first_bin_ = static_cast<size_t>(std::max(0.0, std::floor(low_hz / bin_hz_)));
  const size_t last_bin = std::min(n / 2, static_cast<size_t>(std::ceil(high_hz / bin_hz_)));
  bins_ = last_bin > first_bin_ ? last_bin - first_bin_ : 0;
}

void Spectrum::push(const float* samples, size_t n, std::vector<std::vector<float>>* frames) {
  const size_t size = ring_.size();
  for (size_t i = 0; i < n; ++i) {
    // A NaN or infinity stored here would spoil each frame until it left the ring, so it goes in
    // as zero and still counts as time.
    ring_[at_] = std::isfinite(samples[i]) ? samples[i] : 0.0f;
    at_ = (at_ + 1) % size;
    if (++since_frame_ < hop_) continue;
    since_frame_ = 0;
    // The oldest sample is at at_: the window runs from there.
    for (size_t k = 0; k < size; ++k) work_[k] = ring_[(at_ + k) % size] * window_[k];
    fft(work_);
    std::vector<float>& frame = frames->emplace_back(bins_);
    for (size_t b = 0; b < bins_; ++b)
      frame[b] = static_cast<float>(decibels(std::norm(work_[first_bin_ + b] * gain_)));
  }
}

Level level_of(const float* samples, size_t n) {
  Level level;
  double peak = 0, power = 0;
  size_t counted = 0;
  for (size_t i = 0; i < n; ++i) {
    // Skipped samples also stay out of the mean's divisor; with none counted, both levels read
    // kFloorDb.
    if (!std::isfinite(samples[i])) continue;
    peak = std::max(peak, static_cast<double>(std::fabs(samples[i])));
    power += static_cast<double>(samples[i]) * samples[i];
    ++counted;
  }
  level.peak_dbfs = decibels(peak * peak);
  // A full-scale sine is 0 dBFS: its mean power is 1/2.
  level.rms_dbfs = counted ? decibels(2 * power / static_cast<double>(counted)) : kFloorDb;
  return level;
}

}  // namespace modem
