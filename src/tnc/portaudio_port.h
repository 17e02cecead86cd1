// A sound card through PortAudio: a capture stream and a playback stream,
// mono float at one rate, 8 kHz where the device or the sound server takes
// it (a stereo-only device gets its left channel used and both channels
// fed).
//
// Principle: the streams' callbacks run on PortAudio's threads and only
// move samples through two bounded lock-free rings (sample_ring.h), the
// playback one noting when the first sample of each buffer reaches the
// converter; then each writes to an eventfd, which wakes the TNC's one
// thread.  What
// does not fit is counted, never waited for: a full capture ring drops the
// newest samples, an empty playback ring plays silence.
//
// Devices by name, as list_audio_devices() shows them: an exact name, or a
// part of one that only one device has; empty for the system's defaults.
#pragma once
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tnc/audio_port.h"
#include "tnc/sample_ring.h"

namespace tnc {

// One line a device: "NAME (capture N, playback M, R Hz)"; false with
// *error when PortAudio cannot start.
bool list_audio_devices(std::vector<std::string>* lines, std::string* error);

// A sample's number and the time (monotonic clock, seconds) it meets the
// converter, written by a stream's callback and read by the TNC's thread:
// a sequence count around the pair lets the reader take one that belongs
// together.
class ConverterMark {
 public:
  void store(int64_t first, double at);
  // False while none has been stored.
  bool load(int64_t* first, double* at) const;

 private:
  std::atomic<uint32_t> sequence_{0};
  std::atomic<int64_t> first_{0};
  std::atomic<double> at_{-1};
};

class PortAudioPort final : public AudioPort {
 public:
  // Null with *error saying what failed.
  static std::unique_ptr<PortAudioPort> open(const std::string& device, std::string* error);
  ~PortAudioPort() override;
  PortAudioPort(const PortAudioPort&) = delete;
  PortAudioPort& operator=(const PortAudioPort&) = delete;

  double sample_rate() const override { return rate_; }
  std::string name() const override { return name_; }
  void update(int64_t now) override;
  size_t capture(float* out, size_t n) override { return capture_.pop(out, n); }
  size_t playback_room() const override { return playback_.room(); }
  void play(const float* samples, size_t n) override;
  int64_t converter_time(int64_t sample, int64_t now) const override;
  int64_t capture_time(int64_t sample, int64_t now) const override;
  int64_t output_latency() const override { return std::llround(output_latency_ * 1e9); }
  int64_t next_event(int64_t) const override { return INT64_MAX; }
  int64_t last_taken(int64_t now) const override;
  int wait_fd() const override { return event_fd_; }
  std::string fault() const override { return fault_; }

  // For the streams' callbacks.
  void on_capture(const float* in, unsigned long frames, double now, double delay);
  void on_playback(float* out, unsigned long frames, double now, double delay);
  // Wakes the TNC's thread (any thread, lock-free).
  void wake();

 private:
  PortAudioPort(double rate, int in_channels, int out_channels);

  double rate_;
  int in_channels_, out_channels_;
  std::string name_, fault_;
  void* capture_stream_ = nullptr;  // PaStream
  void* playback_stream_ = nullptr;
  bool initialized_ = false;
  int event_fd_ = -1;
  SampleRing capture_, playback_;
  std::vector<float> capture_scratch_, playback_scratch_;  // the callbacks', sized at open
  int64_t written_ = 0;         // samples given to play()
  double output_latency_ = 0, input_latency_ = 0;

  // The latest playback buffer that opened with our samples: how many the
  // ring gave before it, and when its first one reaches the converter.
  ConverterMark played_;
  int64_t consumed_ = 0;  // the playback callback's own count
  // When the playback callback last ran (monotonic clock, seconds; -1: not
  // yet), and when the streams were started.
  std::atomic<double> last_playback_{-1};
  double started_ = 0;
  // The latest capture buffer: how many samples the ring took before it,
  // and when its first one met the converter.
  ConverterMark captured_;
  int64_t pushed_ = 0;  // the capture callback's own count
  std::atomic<uint64_t> overruns_{0};
};

}  // namespace tnc
