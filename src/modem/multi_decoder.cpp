#include "modem/multi_decoder.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace modem {

namespace {

constexpr double kFramesPerSecond = 8;
constexpr double kAverage = 0.2;         // each frame's weight in the running spectrum
constexpr double kAboveNoise = 8;        // each tone over the noise in its bins (9 dB)
constexpr double kBelowStrongest = 1e-5;  // 50 dB
constexpr double kStrongerPair = 4;
constexpr double kClearHz = 70;          // a channel's station covers its tones this far out
constexpr double kAfcRangeHz = 40;       // a channel's own AFC range
constexpr double kSameStationHz = 100;   // lower tones nearer than this: one station
constexpr double kSharedToneHz = 40;     // tones nearer than this: the same tone
constexpr double kPeakHz = 50;           // a pair is the best within this either way
constexpr double kHistorySeconds = 3;    // fed to a new channel first
constexpr double kHoldSeconds = 10;      // squelch shut this long: the channel goes
constexpr double kTrialSeconds = 5;      // the same for a channel that never opened
constexpr double kPassOverSeconds = 30;  // how long such a channel's tones are passed over

}  // namespace

MultiDecoder::MultiDecoder(const Settings& settings)
    : settings_(settings), spectrum_(settings.sample_rate, kLowHz, kHighHz, kFramesPerSecond) {
  average_.assign(spectrum_.bins(), 0.0);
  sorted_.resize(spectrum_.bins());
  rest_.reserve(spectrum_.bins());
  score_.resize(spectrum_.bins());
  history_.assign(static_cast<size_t>(kHistorySeconds * settings.sample_rate), 0.0f);
  scratch_.reserve(256);
  candidates_.reserve(spectrum_.bins());
  frames_.reserve(8);
}

MultiDecoder::~MultiDecoder() = default;

void MultiDecoder::feed(const float* samples, size_t n, std::vector<ChannelCharacter>* out) {
  // In pieces shorter than the history, so that a new channel hears all of
  // the piece it was found in.
  const size_t piece = history_.size() / 2;
  for (size_t at = 0; at < n; at += piece) {
    const size_t m = std::min(piece, n - at);
    const float* x = samples + at;
    for (size_t i = 0; i < m; ++i) {
      history_[history_at_] = std::isfinite(x[i]) ? x[i] : 0.0f;
      history_at_ = (history_at_ + 1) % history_.size();
    }
    feed_channels(x, m, out);
    position_ += static_cast<int64_t>(m);
    frames_.clear();
    spectrum_.push(x, m, &frames_);
    for (const std::vector<float>& frame : frames_) look(frame);
    catch_up(out);
  }
}

// New channels hear the history first: the station from before it stood out.
void MultiDecoder::catch_up(std::vector<ChannelCharacter>* out) {
  const size_t size = history_.size();
  const size_t filled = static_cast<size_t>(std::min<int64_t>(position_, static_cast<int64_t>(size)));
  const size_t start = (history_at_ + size - filled) % size;
  const size_t first = std::min(filled, size - start);
  for (size_t k = 0; k < slots_.size(); ++k) {
    Slot& slot = slots_[k];
    if (!slot.fresh) continue;
    slot.fresh = false;
    slot.base = position_ - static_cast<int64_t>(filled);
    scratch_.clear();
    slot.demodulator->feed(history_.data() + start, first, &scratch_);
    slot.demodulator->feed(history_.data(), filled - first, &scratch_);
    for (const Character& c : scratch_) out->push_back({static_cast<int>(k), c.ch, slot.base + c.sample});
  }
}

void MultiDecoder::feed_channels(const float* samples, size_t n, std::vector<ChannelCharacter>* out) {
  const double rate = settings_.sample_rate;
  for (size_t k = 0; k < slots_.size(); ++k) {
    Slot& slot = slots_[k];
    if (!slot.demodulator) continue;
    scratch_.clear();
    slot.demodulator->feed(samples, n, &scratch_);
    for (const Character& c : scratch_) out->push_back({static_cast<int>(k), c.ch, slot.base + c.sample});
    const int64_t now = position_ + static_cast<int64_t>(n);
    if (slot.demodulator->open()) {
      slot.ever_open = true;
      slot.shut_since = now;
      continue;
    }
    const double shut = static_cast<double>(now - slot.shut_since) / rate;
    if (shut < (slot.ever_open ? kHoldSeconds : kTrialSeconds)) continue;
    if (!slot.ever_open) {
      Passed& p = *std::min_element(passed_.begin(), passed_.end(),
                                    [](const Passed& a, const Passed& b) { return a.until < b.until; });
      p = {slot.lower_hz, now + static_cast<int64_t>(kPassOverSeconds * rate)};
    }
    slot = Slot{};
  }
}

double MultiDecoder::tone_power(double hz) const {
  const double at = (hz - spectrum_.low_hz()) / spectrum_.bin_hz();
  const long centre = std::lround(at);
  double sum = 0;
  for (long b = centre - 1; b <= centre + 1; ++b)
    if (b >= 0 && b < static_cast<long>(average_.size())) sum += average_[static_cast<size_t>(b)];
  return sum;
}

MultiDecoder::Slot* MultiDecoder::taken(double lower_hz) {
  const double shift = settings_.shift_hz;
  for (Slot& slot : slots_) {
    if (!slot.demodulator) continue;
    const double low = std::min(slot.demodulator->mark_hz(), slot.demodulator->space_hz());
    if (std::fabs(low - lower_hz) < kSameStationHz || std::fabs(low + shift - lower_hz) < kSharedToneHz ||
        std::fabs(lower_hz + shift - low) < kSharedToneHz)
      return &slot;
  }
  for (const Passed& p : passed_)
    if (p.until > position_ && std::fabs(p.lower_hz - lower_hz) < kSharedToneHz) return &passed_slot_;
  return nullptr;
}

bool MultiDecoder::clear_of_channels(double lower_hz) const {
  const double shift = settings_.shift_hz;
  for (const Slot& slot : slots_) {
    if (!slot.demodulator) continue;
    for (double tone : {slot.demodulator->mark_hz(), slot.demodulator->space_hz()})
      if (std::fabs(tone - lower_hz) < kClearHz || std::fabs(tone - lower_hz - shift) < kClearHz) return false;
  }
  return true;
}

void MultiDecoder::look(const std::vector<float>& frame) {
  const size_t bins = average_.size();
  const double weight = frames_seen_++ == 0 ? 1.0 : kAverage;
  for (size_t b = 0; b < bins; ++b)
    average_[b] += weight * (std::pow(10.0, frame[b] / 10.0) - average_[b]);
  // Noise alone puts an exponentially distributed power in each bin: its
  // mean is the median over ln 2.  Signals are few of the bins.
  std::copy(average_.begin(), average_.end(), sorted_.begin());
  std::nth_element(sorted_.begin(), sorted_.begin() + bins / 2, sorted_.end());
  // A clean recording has next to no noise: the floor is then set by the
  // strongest bin, so that a station's far keying sidebands are no pair.
  const double strongest = *std::max_element(sorted_.begin(), sorted_.end());
  const double floor_least = std::max(strongest * kBelowStrongest, 1e-14);
  const double floor = std::max(sorted_[bins / 2] / std::log(2.0), floor_least);
  const double threshold = kAboveNoise * 3 * floor;
  const double bin = spectrum_.bin_hz(), low = spectrum_.low_hz(), shift = settings_.shift_hz;
  // The channels' stations are signals, not noise: in a full band their
  // keying sidebands lift the median bin far over the noise, so that a
  // weak station between strong ones stays under the threshold.  The
  // median of the bins no channel's station covers is the floor for a pair
  // whose tones keep clear of every channel's.
  rest_.clear();
  for (size_t b = 0; b < bins; ++b) {
    const double hz = low + static_cast<double>(b) * bin;
    bool covered = false;
    for (const Slot& slot : slots_) {
      if (!slot.demodulator) continue;
      const double lower = std::min(slot.demodulator->mark_hz(), slot.demodulator->space_hz());
      covered = covered || (hz > lower - kClearHz && hz < lower + shift + kClearHz);
    }
    if (!covered) rest_.push_back(average_[b]);
  }
  double clear_threshold = threshold;
  if (rest_.size() >= bins / 8) {  // enough of them left to tell the noise
    std::nth_element(rest_.begin(), rest_.begin() + rest_.size() / 2, rest_.end());
    const double rest_floor = std::max(rest_[rest_.size() / 2] / std::log(2.0), floor_least);
    clear_threshold = std::min(threshold, kAboveNoise * 3 * rest_floor);
  }
  for (size_t b = 0; b < bins; ++b) {
    const double hz = low + static_cast<double>(b) * bin;
    score_[b] = hz >= kLowHz && hz + shift <= kHighHz ? std::min(tone_power(hz), tone_power(hz + shift)) : 0;
  }
  const long reach = std::lround(kPeakHz / bin);
  for (size_t b = 0; b < bins; ++b) {
    if (score_[b] < clear_threshold) continue;
    if (score_[b] < threshold && !clear_of_channels(low + static_cast<double>(b) * bin)) continue;
    bool peak = true;
    for (long d = -reach; d <= reach && peak; ++d) {
      const long o = static_cast<long>(b) + d;
      if (d == 0 || o < 0 || o >= static_cast<long>(bins)) continue;
      // Ties go to the lower bin.
      peak = d < 0 ? score_[b] > score_[static_cast<size_t>(o)] : score_[b] >= score_[static_cast<size_t>(o)];
    }
    if (peak) candidates_.push_back({score_[b], low + static_cast<double>(b) * bin});
  }
  // The strongest first: a weaker pair near it is its sidebands.
  std::sort(candidates_.begin(), candidates_.end(), std::greater<>());
  for (const auto& [score, hz] : candidates_) {
    // A channel found on the first few frames of a station may be on its
    // sidebands: a much stronger pair there, while it has not copied,
    // takes its place.
    Slot* free = taken(hz);
    if (free && (free == &passed_slot_ || free->ever_open || score < kStrongerPair * free->score)) continue;
    if (!free) free = std::find_if(slots_.begin(), slots_.end(), [](const Slot& s) { return !s.demodulator; });
    if (free == slots_.end()) break;
    Settings s = settings_;
    s.mark_hz = hz;  // the lower tone, whatever the sense
    s.afc = true;
    s.afc_range_hz = kAfcRangeHz;
    free->demodulator = std::make_unique<Demodulator>(s);
    free->shut_since = position_;
    free->ever_open = false;
    free->fresh = true;
    free->lower_hz = hz;
    free->score = score;
  }
  candidates_.clear();
}

std::vector<ChannelState> MultiDecoder::channels() const {
  std::vector<ChannelState> out;
  for (size_t k = 0; k < slots_.size(); ++k) {
    const Slot& slot = slots_[k];
    if (!slot.demodulator) continue;
    const Demodulator& d = *slot.demodulator;
    out.push_back({static_cast<int>(k), d.mark_hz(), d.quality(), d.open()});
  }
  return out;
}

}  // namespace modem
