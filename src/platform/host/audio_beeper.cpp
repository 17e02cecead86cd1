/*
 * Samples are pulled, not pushed: PortAudio calls stream_callback, which has Tone fill the buffer,
 * while set() on the program's side merely stores the atomic flag that the next callback reads.
 * open() must settle the channel count and the tone before it starts the stream, since the
 * callback uses both from then on. When a step of open() fails, the half-built object is destroyed
 * and its destructor undoes just the steps that were reached. The factories at the end choose
 * between sound and silence, at once or at the first tone.
 */
#include "platform/host/audio_beeper.h"

#include <portaudio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/host/notices.h"
#include "platform/host/quiet_stderr.h"

namespace host {
namespace {

// `user` is the AudioBeeper given to Pa_OpenStream, so the object must outlive the stream. This
// runs in PortAudio's audio context: keep locks, allocation and I/O out of it.
int stream_callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                    PaStreamCallbackFlags, void* user) {
  static_cast<AudioBeeper*>(user)->render(static_cast<float*>(output), frames);
  return paContinue;
}

constexpr double kTwoPi = 6.283185307179586;
// The square's edges are rounded by tanh: brighter than a sine, like the
// hardware buzzer, but not harsh.
constexpr double kSoftness = 3.0;

}  // namespace

// At 48000 samples a second the phase moves 0.262 radians a sample, 24 samples to a period, and
// the gain moves 1/192, so a full ramp takes 192 samples.
Tone::Tone(double sample_rate)
    : phase_step_(kTwoPi * kHz / sample_rate), gain_step_(1.0 / (kRampSeconds * sample_rate)) {}

void Tone::render(bool on, float* out, unsigned long frames, int channels) {
  const double target = on ? 1.0 : 0.0;
  // tanh(3) is about 0.995; dividing by it lets the peak reach exactly kLevel at full gain.
  const double norm = 1.0 / std::tanh(kSoftness);
  for (unsigned long i = 0; i < frames; ++i) {
    // The clamps make the gain land on exactly 0 or 1. The test for silence below relies on the
    // exact 0.
    if (gain_ < target)
      gain_ = std::min(target, gain_ + gain_step_);
    else if (gain_ > target)
      gain_ = std::max(target, gain_ - gain_step_);
    float sample = 0.0f;
    if (gain_ > 0) {
      sample = static_cast<float>(kLevel * gain_ * norm * std::tanh(kSoftness * std::sin(phase_)));
      phase_ += phase_step_;
      if (phase_ >= kTwoPi) phase_ -= kTwoPi;
    } else {
      phase_ = 0;  // every tone starts at a zero crossing
    }
    for (int c = 0; c < channels; ++c) *out++ = sample;
  }
}

std::unique_ptr<AudioBeeper> AudioBeeper::open(std::string* why) {
  QuietStderr quiet;
  std::unique_ptr<AudioBeeper> beeper(new AudioBeeper);
  // `why` is filled before the return destroys `beeper` and so shuts PortAudio down.
  auto fail = [&](const char* text) {
    if (why) *why = text;
    return nullptr;
  };
  if (PaError error = Pa_Initialize(); error != paNoError) return fail(Pa_GetErrorText(error));
  beeper->initialized_ = true;

  const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
  const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
  if (!info) return fail("no default output device");
  const double rate = info->defaultSampleRate > 0 ? info->defaultSampleRate : 48000.0;
  PaStream* stream = nullptr;
  PaError error = paNoError;
  // Mono is tried first, then stereo for a device that refuses mono. With no output channels the
  // loop ends at once and `error` is still paNoError, which selects the "no output channel" text
  // below.
  for (int channels : {1, 2}) {
    if (channels > info->maxOutputChannels) break;
    PaStreamParameters params{};
    params.device = device;
    params.channelCount = channels;
    params.sampleFormat = paFloat32;
    // Room for a busy machine: a short buffer underruns, and the sound
    // library reports every underrun on stderr, over the screen.
    params.suggestedLatency = std::max(0.05, info->defaultHighOutputLatency);
    error = Pa_OpenStream(&stream, nullptr, &params, rate, paFramesPerBufferUnspecified, paNoFlag,
                          stream_callback, beeper.get());
    if (error == paNoError) {
      beeper->channels_ = channels;
      break;
    }
    stream = nullptr;
  }
  if (!stream) return fail(error != paNoError ? Pa_GetErrorText(error) : "no output channel");
  beeper->stream_ = stream;
  // The default tone assumes 48000 Hz; on a 44100 Hz device it would sound at about 1837 Hz.
  beeper->tone_ = Tone(rate);
  if (PaError start = Pa_StartStream(stream); start != paNoError) return fail(Pa_GetErrorText(start));
  return beeper;
}

AudioBeeper::~AudioBeeper() {
  QuietStderr quiet;
  // Aborting drops the queued sound instead of playing it out. The stream has to be closed before
  // Pa_Terminate and before the members its callback reads are gone.
  if (stream_) {
    Pa_AbortStream(static_cast<PaStream*>(stream_));
    Pa_CloseStream(static_cast<PaStream*>(stream_));
  }
  if (initialized_) Pa_Terminate();
}

// Relaxed order is enough because the flag publishes no other data.
void AudioBeeper::set(int64_t, bool on) { on_.store(on, std::memory_order_relaxed); }

std::unique_ptr<Beeper> open_beeper(bool sound_wanted, std::string* note) {
  if (note) note->clear();
  if (sound_wanted) {
    std::string why;
    if (auto audio = AudioBeeper::open(&why)) return audio;
    if (note) *note = "no sound device (" + why + "): Morse cues are silent";
  }
  return std::make_unique<SilentBeeper>();
}

namespace {

class FirstToneBeeper final : public Beeper {
 public:
  explicit FirstToneBeeper(bool sound_wanted) : sound_wanted_(sound_wanted) {}
  void set(int64_t now, bool on) override {
    // An "off" before any tone has nothing to silence. Whatever the first "on" yields is kept,
    // even a SilentBeeper, so a failed probe is neither repeated nor reported twice.
    if (!beeper_) {
      if (!on) return;
      std::string note;
      beeper_ = open_beeper(sound_wanted_, &note);
      if (!note.empty()) post_notice(note);
    }
    beeper_->set(now, on);
  }

 private:
  bool sound_wanted_;
  std::unique_ptr<Beeper> beeper_;
};

}  // namespace

std::unique_ptr<Beeper> open_beeper_at_first_tone(bool sound_wanted) {
  return std::make_unique<FirstToneBeeper>(sound_wanted);
}

}  // namespace host
