#include "modem/tuner.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "modem/fft.h"

namespace modem {
namespace {

constexpr double kAveraging = 0.3;  // weight of a new block in the spectrum
constexpr double kStandOut = 2.5;   // power over the noise's in the same bins
constexpr double kFollow = 0.5;     // how far each block moves the offset

}  // namespace

Tuner::Tuner(double rate, double mark_hz, double space_hz, double baud, double range_hz)
    : rate_(rate), mark_(mark_hz), space_(space_hz), range_(range_hz), window_hz_(baud / 2) {
  // Bins an eighth of the baud apart or finer.
  size_t n = 64;
  while (rate / static_cast<double>(n) > baud / 8) n *= 2;
  block_.resize(n);
  work_.resize(n);
  window_.resize(n);
  spectrum_.assign(n, 0.0);
  for (size_t i = 0; i < n; ++i) window_[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n);
}

bool Tuner::push(std::complex<double> z) {
  block_[fill_++] = z;
  if (fill_ < block_.size()) return false;
  update();
  // Blocks overlap by half: a spectrum twice a block.
  std::copy(block_.begin() + block_.size() / 2, block_.end(), block_.begin());
  fill_ = block_.size() / 2;
  return true;
}

void Tuner::update() {
  const size_t n = block_.size();
  for (size_t i = 0; i < n; ++i) work_[i] = block_[i] * window_[i];
  fft(work_);
  // Until a signal is found the spectrum is mostly the latest block: quick to find.
  const double weight = blocks_ == 0 ? 1 : tuned_ ? kAveraging : 0.7;
  for (size_t i = 0; i < n; ++i) spectrum_[i] += weight * (std::norm(work_[i]) - spectrum_[i]);
  ++blocks_;

  const double bin_hz = rate_ / static_cast<double>(n);
  auto bin_of = [&](double hz) {
    const long b = std::lround(hz / bin_hz);
    return static_cast<size_t>(((b % static_cast<long>(n)) + static_cast<long>(n)) % static_cast<long>(n));
  };
  const int half = std::max(1, static_cast<int>(window_hz_ / bin_hz));
  auto power_near = [&](double hz) {
    double sum = 0;
    const long centre = std::lround(hz / bin_hz);
    for (long b = centre - half; b <= centre + half; ++b) sum += spectrum_[bin_of(b * bin_hz)];
    return sum;
  };
  const int steps = static_cast<int>(range_ / bin_hz);
  double best = -1, best_offset = 0;
  for (int s = -steps; s <= steps; ++s) {
    const double off = s * bin_hz;
    const double p = power_near(mark_ + off) + power_near(space_ + off);
    if (p > best) best = p, best_offset = off;
  }
  // The noise from the bins searched (the filter's skirts lie outside).
  sorted_.clear();
  const long low = std::lround((std::min(mark_, space_) - range_) / bin_hz) - half;
  const long high = std::lround((std::max(mark_, space_) + range_) / bin_hz) + half;
  for (long b = low; b <= high; ++b) sorted_.push_back(spectrum_[bin_of(b * bin_hz)]);
  const size_t mid = sorted_.size() / 2;
  std::nth_element(sorted_.begin(), sorted_.begin() + mid, sorted_.end());
  // The median of exponentially distributed bin powers is ln 2 of the mean.
  const double noise_bin = sorted_[mid] / std::log(2.0);
  found_ = blocks_ >= 2 && best > kStandOut * noise_bin * 2 * (2 * half + 1);
  // A signal found afresh, or far from where it was, is tuned at once; one
  // that stays is followed smoothly.
  if (found_ && (!tuned_ || std::abs(best_offset - offset_) > window_hz_))
    offset_ = best_offset;
  else if (found_)
    offset_ += kFollow * (best_offset - offset_);
  tuned_ = tuned_ || found_;
}

}  // namespace modem
