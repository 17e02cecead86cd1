#include "modem/tuner.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "modem/fft.h"
#include "modem/power.h"

namespace modem {
namespace {

constexpr double kAveraging = 0.3;  // weight of a new block in the spectrum
constexpr double kStandOut = 2.5;   // power over the noise's in the same bins
constexpr double kFollow = 0.5;     // how far each block moves the offset while acquiring
// Both tones keyed: the weaker carries at least this part of the stronger's power.
constexpr double kBothTones = 0.2;
// A tone, not the skirt of a stronger one: no bin within half a shift of it
// holds this many times the strongest of its window.
constexpr double kSkirt = 10;
// Tracking: the window either side of the offset, in bauds, and how far a
// block moves it.
constexpr double kTrackWindow = 0.25;
constexpr double kTrackFollow = 0.2;

// Bins an eighth of the baud apart or finer.
size_t bins(double rate, double baud) {
  size_t n = 64;
  while (rate / static_cast<double>(n) > baud / 8) n *= 2;
  return n;
}

}  // namespace

Tuner::Tuner(double rate, double mark_hz, double space_hz, double baud, double range_hz)
    : rate_(rate), mark_(mark_hz), space_(space_hz), range_(range_hz), window_hz_(baud / 2), fft_(bins(rate, baud)) {
  const size_t n = bins(rate, baud);
  block_.resize(n);
  work_.resize(n);
  window_.resize(n);
  spectrum_.assign(n, 0.0);
  for (size_t i = 0; i < n; ++i) window_[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n);
  bin_hz_ = rate / static_cast<double>(n);
  half_ = std::max(1, static_cast<int>(window_hz_ / bin_hz_));
  peak_half_ = std::max(1, half_ / 2);
  track_bins_ = std::max(1, static_cast<int>(kTrackWindow * baud / bin_hz_));
}

bool Tuner::push(std::complex<double> z, bool tracking) {
  block_[fill_++] = z;
  if (fill_ < block_.size()) return false;
  update(tracking);
  // Blocks overlap by half: a spectrum twice a block.
  std::copy(block_.begin() + block_.size() / 2, block_.end(), block_.begin());
  fill_ = block_.size() / 2;
  return true;
}

double Tuner::power_near(double hz, int half) const {
  const long centre = std::lround(hz / bin_hz_);
  double sum = 0;
  for (long b = centre - half; b <= centre + half; ++b) sum += spectrum_[bin(b)];
  return sum;
}

void Tuner::update(bool tracking) {
  const size_t n = block_.size();
  for (size_t i = 0; i < n; ++i) work_[i] = block_[i] * window_[i];
  fft_(work_);
  // Until a signal is found the spectrum is mostly the latest block: quick to find.
  const double weight = blocks_ == 0 ? 1 : tuned_ ? kAveraging : 0.7;
  for (size_t i = 0; i < n; ++i) spectrum_[i] += weight * (power(work_[i]) - spectrum_[i]);
  ++blocks_;

  // The noise from the bins searched (the filter's skirts lie outside).
  sorted_.clear();
  const long low = std::lround((std::min(mark_, space_) - range_) / bin_hz_) - half_;
  const long high = std::lround((std::max(mark_, space_) + range_) / bin_hz_) + half_;
  for (long b = low; b <= high; ++b) sorted_.push_back(spectrum_[bin(b)]);
  const size_t mid = sorted_.size() / 2;
  std::nth_element(sorted_.begin(), sorted_.begin() + mid, sorted_.end());
  // The median of exponentially distributed bin powers is ln 2 of the mean.
  const double noise_bin = sorted_[mid] / std::log(2.0);
  const double threshold = kStandOut * noise_bin * 2 * (2 * half_ + 1);
  auto pair = [&](double off) { return power_near(mark_ + off, half_) + power_near(space_ + off, half_); };

  if (tracking && tuned_) {
    // Near where it is, and slowly: never to another station.
    // The peak of the power near the tones, where a strong neighbour's
    // skirt tilts it least, between bins.
    const long at = std::lround(offset_ / bin_hz_);
    auto near = [&](long s) {
      const double off = static_cast<double>(s) * bin_hz_;
      return power_near(mark_ + off, peak_half_) + power_near(space_ + off, peak_half_);
    };
    long best_s = at;
    double best = -1;
    for (long s = at - track_bins_; s <= at + track_bins_; ++s)
      if (const double p = near(s); p > best) best = p, best_s = s;
    const double left = near(best_s - 1), right = near(best_s + 1), bend = left - 2 * best + right;
    const double best_offset =
        (static_cast<double>(best_s) + (bend < 0 ? std::clamp(0.5 * (left - right) / bend, -0.5, 0.5) : 0)) * bin_hz_;
    found_ = pair(best_offset) > threshold;
    if (found_) offset_ = std::clamp(offset_ + kTrackFollow * (best_offset - offset_), -range_, range_);
    return;
  }

  // A station a shift away keys one tone on ours and one beyond: the pair
  // midway gets the skirts of both.
  const long reach = std::lround(std::abs(space_ - mark_) / 2 / bin_hz_);
  auto a_tone = [&](double hz) {
    const long centre = std::lround(hz / bin_hz_);
    double inside = 0, beside = 0;
    for (long b = centre - reach; b <= centre + reach; ++b) {
      double& strongest = std::abs(b - centre) <= half_ ? inside : beside;
      strongest = std::max(strongest, spectrum_[bin(b)]);
    }
    return beside <= kSkirt * inside;
  };

  // Candidates: peaks of the pair's power inside the range, the highest
  // within a tone's window either way (beyond the range too: the slope of
  // a signal outside it is no candidate), both tones keyed; the nearest.
  const int steps = static_cast<int>(range_ / bin_hz_);
  pairs_.resize(static_cast<size_t>(2 * (steps + half_) + 1));
  for (int s = -steps - half_; s <= steps + half_; ++s) pairs_[s + steps + half_] = pair(s * bin_hz_);
  found_ = false;
  double best_offset = 0;
  for (int s = -steps; s <= steps; ++s) {
    const double off = s * bin_hz_, here = pairs_[s + steps + half_];
    if (here <= threshold || (found_ && std::abs(off) >= std::abs(best_offset))) continue;
    bool peak = true;
    for (int d = -half_; d <= half_ && peak; ++d)
      peak = d == 0 || (d < 0 ? here >= pairs_[s + d + steps + half_] : here > pairs_[s + d + steps + half_]);
    const double m = power_near(mark_ + off, half_), p = power_near(space_ + off, half_);
    if (peak && std::min(m, p) >= kBothTones * std::max(m, p) && a_tone(mark_ + off) && a_tone(space_ + off))
      found_ = true, best_offset = off;
  }
  found_ = found_ && blocks_ >= 2;
  // A signal found afresh, or far from where it was, is tuned at once; one
  // that stays is followed smoothly.
  if (found_ && (!tuned_ || std::abs(best_offset - offset_) > window_hz_))
    offset_ = best_offset;
  else if (found_)
    offset_ += kFollow * (best_offset - offset_);
  tuned_ = tuned_ || found_;
}

}  // namespace modem
