#include "tnc/band_watch.h"

#include <algorithm>
#include <string>

namespace tnc {

namespace {

constexpr double kLowHz = 300, kHighHz = 2900;
constexpr size_t kFramesKept = 8;  // a waterfall's worth, for a terminal that has not looked

}  // namespace

BandWatch::BandWatch(double sample_rate)
    : spectrum_(sample_rate, kLowHz, kHighHz, kFramesPerSecond),
      level_size_(static_cast<size_t>(sample_rate / 4)) {
  level_window_.reserve(level_size_);
  view_.low_hz = spectrum_.low_hz();
  view_.bin_hz = spectrum_.bin_hz();
}

void BandWatch::captured(const float* samples, size_t n) {
  const size_t before = view_.frames.size();
  spectrum_.push(samples, n, &view_.frames);
  if (view_.frames.size() > kFramesKept)
    view_.frames.erase(view_.frames.begin(), view_.frames.end() - static_cast<std::ptrdiff_t>(kFramesKept));
  bool changed = view_.frames.size() != before;
  for (size_t i = 0; i < n; ++i) {
    level_window_.push_back(samples[i]);
    if (level_window_.size() < level_size_) continue;
    const modem::Level level = modem::level_of(level_window_.data(), level_window_.size());
    view_.peak_dbfs = level.peak_dbfs;
    view_.rms_dbfs = level.rms_dbfs;
    view_.clipping = level.clipping();
    view_.too_low = level.too_low();
    level_window_.clear();
    changed = true;
  }
  if (changed) ++view_.changes;
}

void BandWatch::decoded(const modem::Demodulator& decoder, const modem::Settings& settings,
                        const std::vector<modem::Character>& heard, int64_t now) {
  const host::TuningDecoder before = view_.decoder;
  view_.decoder = {decoder.mark_hz(), decoder.space_hz(), decoder.open(), settings.afc, decoder.quality()};
  bool changed = !(view_.decoder == before);
  if (decoder.open()) last_open_ = now;
  if (!heard.empty()) {
    std::string text;
    for (const modem::Character& c : heard) text += c.ch;
    map_.heard(0, std::min(decoder.mark_hz(), decoder.space_hz()), decoder.quality(), text, now);
    channel_open_ = changed = true;
    map_.fill(&view_);
  } else if (channel_open_ && now - last_open_ > kGoneNs) {
    map_.gone(0);
    channel_open_ = false;
    changed = true;
    map_.fill(&view_);
  }
  if (changed) ++view_.changes;
}

}  // namespace tnc
