// What the tuning rows show of the band, kept by the sound-card TNC from
// what it captures and what its decoder makes of it: spectrum frames, the
// input level over the last quarter second, the main decoder's tones, lock
// and quality, and the band map, in which the main decoder is channel 0 and
// a signal is placed by its lower tone (its mark, unless reversed).  The
// other signals of the passband are found and copied by a multi-decoder
// beside the main one: its channel k is the map's channel k + 1, and the
// main decoder's own station is left to channel 0.
//
// Frames wait in the view until the terminal takes them; without a
// terminal no more than a waterfall's worth are kept.
#pragma once
#include <cstddef>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "modem/demodulator.h"
#include "modem/multi_decoder.h"
#include "modem/passband.h"
#include "platform/host/tuning.h"
#include "tnc/band_map.h"

namespace tnc {

class BandWatch {
 public:
  static constexpr double kFramesPerSecond = 5;
  // A channel whose squelch has been shut this long has gone from the map.
  static constexpr int64_t kGoneNs = 15'000'000'000;

  explicit BandWatch(double sample_rate);

  // Every captured block, whether the decoder hears it or not.
  void captured(const float* samples, size_t n);
  // After the decoder took a block: what it decoded, at `now`.
  void decoded(const modem::Demodulator& decoder, const modem::Settings& settings,
               const std::vector<modem::Character>& heard, int64_t now);
  // The same block, after decoded(), for the rest of the band.
  void band(const float* samples, size_t n, const modem::Settings& settings, int64_t now);

  host::TuningView& view() { return view_; }
  BandMap& map() { return map_; }
  const BandMap& map() const { return map_; }

 private:
  modem::Spectrum spectrum_;
  std::vector<float> level_window_;
  size_t level_size_;
  BandMap map_;
  host::TuningView view_;
  int64_t last_open_ = 0;
  bool channel_open_ = false;
  std::unique_ptr<modem::MultiDecoder> multi_;
  modem::Settings multi_settings_;
  std::vector<modem::ChannelCharacter> multi_heard_;
  std::array<std::string, modem::MultiDecoder::kMaxChannels> multi_text_;
  std::array<bool, modem::MultiDecoder::kMaxChannels> on_map_{};
};

}  // namespace tnc
