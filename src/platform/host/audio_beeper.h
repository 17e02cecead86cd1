// The beeper on the host's sound device: a soft tone of about 2 kHz on the
// default output, switched by set() without audible lag.  The stream runs
// from open to destruction with a small buffer; its callback reads one
// atomic flag and ramps the level over a few milliseconds, so on and off
// make no click.
//
// Where there is no sound device the machine is silent and says so once:
// open_beeper() never fails.  Probing for a device is done with the
// process's stderr pointed at /dev/null, so the sound libraries' own
// complaints never reach the user's terminal.
#pragma once
#include <atomic>
#include <memory>
#include <string>

#include "platform/host/beeper.h"

namespace host {

// The tone itself: a square with rounded edges, its level ramped up and
// down so that switching never makes a step in the waveform.
class Tone {
 public:
  static constexpr double kHz = 2000.0;
  static constexpr double kLevel = 0.2;  // peak, of full scale
  static constexpr double kRampSeconds = 0.004;

  explicit Tone(double sample_rate);
  // Fills `frames` frames of `channels` interleaved samples.
  void render(bool on, float* out, unsigned long frames, int channels);

 private:
  double phase_step_;  // radians a sample
  double gain_step_;   // level change a sample while ramping
  double phase_ = 0;
  double gain_ = 0;
};

class AudioBeeper final : public Beeper {
 public:

  // The beeper on the default output device, or null with `why` (when
  // given) saying what failed.
  static std::unique_ptr<AudioBeeper> open(std::string* why);
  ~AudioBeeper() override;
  AudioBeeper(const AudioBeeper&) = delete;
  AudioBeeper& operator=(const AudioBeeper&) = delete;

  void set(int64_t now, bool on) override;

  // For the stream callback.
  void render(float* out, unsigned long frames) {
    tone_.render(on_.load(std::memory_order_relaxed), out, frames, channels_);
  }

 private:
  AudioBeeper() = default;

  std::atomic<bool> on_{false};
  bool initialized_ = false;
  void* stream_ = nullptr;  // PaStream
  int channels_ = 1;
  Tone tone_{48000.0};
};

// With sound wanted and a device that opens, the AudioBeeper; otherwise a
// SilentBeeper.  When a device was wanted and none opened, `note` (when
// given) gets one line for the user; else it is left empty.
std::unique_ptr<Beeper> open_beeper(bool sound_wanted, std::string* note);

// The same, opened only at the first tone (its note then posted as a
// notice): a run that sounds nothing opens no sound device, and one that
// prints first opens it after printing.
std::unique_ptr<Beeper> open_beeper_at_first_tone(bool sound_wanted);

}  // namespace host
