// Several decoders at once: every RTTY signal at our speed and shift in the
// passband gets a demodulator of its own (a channel).
//
// The passband is watched as averaged power spectra (passband.h).  A signal
// is a pair of peaks a shift apart, each tone standing well above the noise
// floor (the median bin): a station keys both, a carrier lights one.  A
// pair whose tones keep clear of every channel's may stand that far above
// the median of the bins no channel's station covers instead, as a full
// band's sidebands lift the median bin itself.  A
// found pair gets a channel: a Demodulator set to its tones with a narrow
// AFC range, so that it never wanders to a neighbour, fed first with the
// last seconds of audio so that the characters before the pair stood out
// are copied too.  A pair that shares a tone with a channel, or whose
// lower tone is near a channel's, is that channel's station.  A channel
// lets go when its squelch has been shut for a while; one that never
// opened (two stations' tones a shift apart, say) sooner, and its tones are
// then passed over for a time.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "modem/demodulator.h"
#include "modem/settings.h"
#include "modem/passband.h"

namespace modem {

// A character decoded in a channel.
struct ChannelCharacter {
  int channel;
  char ch;
  int64_t sample;  // where its stop bit began, in samples fed
};

// A channel as it stands.
struct ChannelState {
  int id;          // 0 to kMaxChannels - 1; reused once a channel has gone
  double mark_hz;  // the mark tone as tuned now
  double quality;  // 0 (noise) to 1 (clean)
  bool open;       // the squelch lets characters through
};

class MultiDecoder {
 public:
  static constexpr size_t kMaxChannels = 16;
  static constexpr double kLowHz = 300, kHighHz = 2900;

  // The speed, shift, sense and squelch of the settings are every channel's.
  explicit MultiDecoder(const Settings& settings);
  ~MultiDecoder();
  MultiDecoder(const MultiDecoder&) = delete;
  MultiDecoder& operator=(const MultiDecoder&) = delete;

  // Takes n samples; the characters decoded in every channel are appended
  // to out, each channel's in order.
  void feed(const float* samples, size_t n, std::vector<ChannelCharacter>* out);

  // The channels now, by id.
  std::vector<ChannelState> channels() const;
  int64_t position() const { return position_; }

 private:
  struct Slot {
    std::unique_ptr<Demodulator> demodulator;
    int64_t base = 0;        // the sample its demodulator's count starts at
    int64_t shut_since = 0;  // where its squelch last shut (or it began)
    bool ever_open = false;
    bool fresh = false;      // found in this piece: still to hear the history
    double lower_hz = 0;     // the lower tone as found
    double score = 0;        // its tones' power then
  };
  struct Passed {
    double lower_hz = 0;
    int64_t until = -1;
  };
  void feed_channels(const float* samples, size_t n, std::vector<ChannelCharacter>* out);
  void catch_up(std::vector<ChannelCharacter>* out);
  void look(const std::vector<float>& frame);
  double tone_power(double hz) const;
  // No tone of the pair whose lower tone this is near a tone of a channel.
  bool clear_of_channels(double lower_hz) const;
  // The channel that has the station whose lower tone this is, or
  // passed_slot_ for tones passed over, or none.
  Slot* taken(double lower_hz);

  Settings settings_;
  Spectrum spectrum_;
  std::vector<std::vector<float>> frames_;
  std::vector<double> average_, sorted_, score_, rest_;
  std::vector<float> history_;  // the last seconds of audio, a ring
  size_t history_at_ = 0;
  int64_t position_ = 0, frames_seen_ = 0;
  std::array<Slot, kMaxChannels> slots_;
  std::array<Passed, kMaxChannels> passed_;
  Slot passed_slot_;
  std::vector<Character> scratch_;
  std::vector<std::pair<double, double>> candidates_;  // score, lower tone
};

}  // namespace modem
