/*
 * Gathers what the tuning rows show into one view: captured() adds spectrum frames and levels,
 * decoded() the main decoder's state, and band() the other signals. For each block decoded() must
 * run before band(), which uses the main decoder's tones and channel_open_ to leave that station
 * out. Both put their text into map_ and copy the map into the view.
 */
#include "tnc/band_watch.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tnc {

namespace {

constexpr double kLowHz = 300, kHighHz = 2900;
constexpr size_t kFramesKept = 8;  // a waterfall's worth, for a terminal that has not looked
constexpr double kMainStationHz = 100;  // a channel this near the main decoder is its station

// Whether two settings give the multi-decoder the same signals to find.
bool same_signals(const modem::Settings& a, const modem::Settings& b) {
  return a.sample_rate == b.sample_rate && a.baud == b.baud && a.shift_hz == b.shift_hz && a.reverse == b.reverse &&
         a.squelch == b.squelch;
}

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
    // The window fills across blocks, so a level comes every quarter second however the blocks are
    // cut: 12000 samples at 48000 a second.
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
  // Silence counts from the last block with the squelch open, so a pause of up to kGoneNs keeps
  // the station on the map.
  if (decoder.open()) last_open_ = now;
  if (!heard.empty()) {
    std::string text;
    for (const modem::Character& c : heard) text += c.ch;
    map_.heard(0, std::min(decoder.mark_hz(), decoder.space_hz()), decoder.quality(), text, now);
    // Set by text, not by the squelch: it says that channel 0 is on the map.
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

void BandWatch::band(const float* samples, size_t n, const modem::Settings& settings, int64_t now) {
  bool changed = false;
  if (!multi_ || !same_signals(settings, multi_settings_)) {
    // The old multi-decoder's channels end with it, so their entries leave the map first.
    for (size_t k = 0; k < on_map_.size(); ++k)
      if (on_map_[k]) map_.gone(static_cast<int>(k) + 1), on_map_[k] = false, changed = true;
    multi_settings_ = settings;
    multi_ = std::make_unique<modem::MultiDecoder>(settings);
  }
  multi_heard_.clear();
  multi_->feed(samples, n, &multi_heard_);
  for (std::string& text : multi_text_) text.clear();
  for (const modem::ChannelCharacter& c : multi_heard_) multi_text_[static_cast<size_t>(c.channel)] += c.ch;
  const double main_hz = std::min(view_.decoder.mark_hz, view_.decoder.space_hz);
  std::array<bool, modem::MultiDecoder::kMaxChannels> present{};
  for (const modem::ChannelState& ch : multi_->channels()) {
    const size_t k = static_cast<size_t>(ch.id);
    // Reversed, the mark is the upper tone: 2295 Hz with 170 Hz shift is placed at 2125.
    const double lower = settings.reverse ? ch.mark_hz - settings.shift_hz : ch.mark_hz;
    // Skipping leaves present[k] false, so an entry this channel already had is dropped below and
    // the station is not listed twice.
    if (channel_open_ && std::fabs(lower - main_hz) < kMainStationHz) continue;  // channel 0 has it
    present[k] = true;
    // A channel without new text still counts as present: its entry stays, with the mark and
    // quality of its last text.
    if (multi_text_[k].empty()) continue;
    map_.heard(ch.id + 1, lower, ch.quality, multi_text_[k], now);
    on_map_[k] = changed = true;
  }
  for (size_t k = 0; k < on_map_.size(); ++k)
    if (on_map_[k] && !present[k]) map_.gone(static_cast<int>(k) + 1), on_map_[k] = false, changed = true;
  if (!changed) return;
  map_.fill(&view_);
  ++view_.changes;
}

}  // namespace tnc
