#include "tnc/portaudio_port.h"

#include <portaudio.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/host/quiet_stderr.h"

namespace tnc {
namespace {

constexpr double kCaptureSeconds = 2.0;   // room for a late reader
constexpr double kPlaybackSeconds = 1.0;  // more than the air renders ahead
constexpr size_t kScratchFrames = 8192;
constexpr double kLatency = 0.05;  // seconds, at least, each way
constexpr double kStartSeconds = 2.0;  // for the playback callbacks to come regularly

double monotonic_seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

int capture_callback(const void* input, void*, unsigned long frames,
                     const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags, void* user) {
  // As on playback: the delay, on the monotonic clock.
  const double delay = time->inputBufferAdcTime - time->currentTime;
  static_cast<PortAudioPort*>(user)->on_capture(static_cast<const float*>(input), frames,
                                                monotonic_seconds(), delay);
  return paContinue;
}

int playback_callback(const void*, void* output, unsigned long frames,
                      const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags, void* user) {
  // Host APIs differ in the clock of their time stamps, not in the delay
  // between them: that delay, on the monotonic clock.
  const double delay = time->outputBufferDacTime - time->currentTime;
  static_cast<PortAudioPort*>(user)->on_playback(static_cast<float*>(output), frames,
                                                 monotonic_seconds(), delay);
  return paContinue;
}

// A stream that stops by itself (an error, its device or server gone)
// wakes the TNC at once, which then finds it stopped.
void finished_callback(void* user) { static_cast<PortAudioPort*>(user)->wake(); }

std::string device_line(const PaDeviceInfo* info) {
  char text[512];
  std::snprintf(text, sizeof text, "%s (capture %d, playback %d, %.0f Hz)", info->name,
                info->maxInputChannels, info->maxOutputChannels, info->defaultSampleRate);
  return text;
}

// The device called `name` that has channels in the direction asked for:
// an exact name first, else the only one whose name contains it.
PaDeviceIndex find_device(const std::string& name, bool input, std::string* error) {
  if (name.empty()) {
    const PaDeviceIndex device = input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
    if (device == paNoDevice) *error = std::string("no default ") + (input ? "capture" : "playback") + " device";
    return device;
  }
  PaDeviceIndex exact = paNoDevice, part = paNoDevice;
  int parts = 0;
  for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (!info || (input ? info->maxInputChannels : info->maxOutputChannels) < 1) continue;
    const std::string device = info->name;
    if (device == name && exact == paNoDevice) exact = i;
    for (size_t at = 0; at + name.size() <= device.size(); ++at) {
      if (strncasecmp(device.c_str() + at, name.c_str(), name.size()) == 0) {
        part = i;
        ++parts;
        break;
      }
    }
  }
  if (exact != paNoDevice) return exact;
  if (parts == 1) return part;
  *error = "no sound device \"" + name + "\" for " + (input ? "capture" : "playback") +
           (parts > 1 ? " (several match: give more of the name)" : "") +
           " (tekben-tnc --list-audio lists them)";
  return paNoDevice;
}

}  // namespace

void ConverterMark::store(int64_t first, double at) {
  const uint32_t sequence = sequence_.load(std::memory_order_relaxed);
  sequence_.store(sequence + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  first_.store(first, std::memory_order_relaxed);
  at_.store(at, std::memory_order_relaxed);
  sequence_.store(sequence + 2, std::memory_order_release);
}

bool ConverterMark::load(int64_t* first, double* at) const {
  for (;;) {
    const uint32_t before = sequence_.load(std::memory_order_acquire);
    *first = first_.load(std::memory_order_relaxed);
    *at = at_.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if ((before & 1) == 0 && sequence_.load(std::memory_order_relaxed) == before) return *at >= 0;
  }
}

bool list_audio_devices(std::vector<std::string>* lines, std::string* error) {
  host::QuietStderr quiet;
  if (PaError e = Pa_Initialize(); e != paNoError) {
    *error = Pa_GetErrorText(e);
    return false;
  }
  const PaDeviceIndex in = Pa_GetDefaultInputDevice(), out = Pa_GetDefaultOutputDevice();
  for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (!info || (info->maxInputChannels < 1 && info->maxOutputChannels < 1)) continue;
    std::string line = device_line(info);
    if (i == in || i == out) line += i == in && i == out ? " [default]" : i == in ? " [default capture]" : " [default playback]";
    lines->push_back(line);
  }
  Pa_Terminate();
  return true;
}

PortAudioPort::PortAudioPort(double rate, int in_channels, int out_channels)
    : rate_(rate),
      in_channels_(in_channels),
      out_channels_(out_channels),
      capture_(static_cast<size_t>(rate * kCaptureSeconds)),
      playback_(static_cast<size_t>(rate * kPlaybackSeconds)),
      capture_scratch_(kScratchFrames),
      playback_scratch_(kScratchFrames) {}

std::unique_ptr<PortAudioPort> PortAudioPort::open(const std::string& device, std::string* error) {
  host::QuietStderr quiet;
  if (PaError e = Pa_Initialize(); e != paNoError) {
    *error = std::string("no sound system: ") + Pa_GetErrorText(e);
    return nullptr;
  }
  const PaDeviceIndex in = find_device(device, true, error);
  const PaDeviceIndex out = in == paNoDevice ? paNoDevice : find_device(device, false, error);
  if (out == paNoDevice) {
    Pa_Terminate();
    return nullptr;
  }
  const PaDeviceInfo* in_info = Pa_GetDeviceInfo(in);
  const PaDeviceInfo* out_info = Pa_GetDeviceInfo(out);
  // Room for a busy machine: a dropout on the air costs more than latency,
  // which the PTT timing and the receiver allow for anyway.
  PaStreamParameters capture{in, 1, paFloat32, std::max(kLatency, in_info->defaultHighInputLatency),
                             nullptr};
  PaStreamParameters playback{out, 1, paFloat32,
                              std::max(kLatency, out_info->defaultHighOutputLatency), nullptr};
  // The modem's own rate where the device (or the sound server) takes it:
  // less to compute, and no resampling of ours.
  double rate = 0;
  for (double r : {8000.0, 16000.0, 48000.0, 44100.0, out_info->defaultSampleRate}) {
    capture.channelCount = playback.channelCount = 0;
    for (int channels : {1, 2}) {
      PaStreamParameters p = capture;
      p.channelCount = channels;
      if (channels <= in_info->maxInputChannels &&
          Pa_IsFormatSupported(&p, nullptr, r) == paFormatIsSupported) {
        capture.channelCount = channels;
        break;
      }
    }
    for (int channels : {1, 2}) {
      PaStreamParameters p = playback;
      p.channelCount = channels;
      if (channels <= out_info->maxOutputChannels &&
          Pa_IsFormatSupported(nullptr, &p, r) == paFormatIsSupported) {
        playback.channelCount = channels;
        break;
      }
    }
    if (capture.channelCount > 0 && playback.channelCount > 0) {
      rate = r;
      break;
    }
  }
  if (rate == 0) {
    *error = std::string("\"") + in_info->name + "\" takes no float capture and playback at one rate";
    Pa_Terminate();
    return nullptr;
  }
  std::unique_ptr<PortAudioPort> port(new PortAudioPort(rate, capture.channelCount, playback.channelCount));
  port->initialized_ = true;
  port->name_ = in == out ? in_info->name : std::string(in_info->name) + " / " + out_info->name;
  port->event_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // Two streams, not one full-duplex one: capture and playback may be
  // different devices, and neither waits on the other.
  PaStream* in_stream = nullptr;
  PaStream* out_stream = nullptr;
  PaError e = Pa_OpenStream(&in_stream, &capture, nullptr, rate, paFramesPerBufferUnspecified,
                            paClipOff, capture_callback, port.get());
  if (e == paNoError) {
    port->capture_stream_ = in_stream;
    if (const PaStreamInfo* info = Pa_GetStreamInfo(in_stream)) port->input_latency_ = info->inputLatency;
    e = Pa_OpenStream(&out_stream, nullptr, &playback, rate, paFramesPerBufferUnspecified,
                      paClipOff, playback_callback, port.get());
  }
  if (e == paNoError) {
    port->playback_stream_ = out_stream;
    if (const PaStreamInfo* info = Pa_GetStreamInfo(out_stream)) port->output_latency_ = info->outputLatency;
    Pa_SetStreamFinishedCallback(in_stream, finished_callback);
    Pa_SetStreamFinishedCallback(out_stream, finished_callback);
    e = Pa_StartStream(in_stream);
  }
  if (e == paNoError) e = Pa_StartStream(out_stream);
  port->started_ = monotonic_seconds();
  if (e != paNoError || port->event_fd_ < 0) {
    *error = "cannot open \"" + port->name_ + "\": " + (e != paNoError ? Pa_GetErrorText(e) : "no eventfd");
    return nullptr;
  }
  return port;
}

PortAudioPort::~PortAudioPort() {
  host::QuietStderr quiet;
  for (void* stream : {capture_stream_, playback_stream_}) {
    if (!stream) continue;
    Pa_AbortStream(static_cast<PaStream*>(stream));
    Pa_CloseStream(static_cast<PaStream*>(stream));
  }
  if (initialized_) Pa_Terminate();
  if (event_fd_ >= 0) close(event_fd_);
}

void PortAudioPort::wake() {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t ignored = write(event_fd_, &one, sizeof one);
}

void PortAudioPort::on_capture(const float* in, unsigned long frames, double now, double delay) {
  // What the ring drops is not numbered: the mark times the ones it keeps.
  if (in) captured_.store(pushed_, now + (delay <= 0 && delay > -1 ? delay : -input_latency_));
  // The left channel.
  for (unsigned long done = 0; in && done < frames;) {
    const unsigned long n = std::min<unsigned long>(frames - done, capture_scratch_.size());
    for (unsigned long i = 0; i < n; ++i) capture_scratch_[i] = in[(done + i) * in_channels_];
    const size_t kept = capture_.push(capture_scratch_.data(), n);
    pushed_ += static_cast<int64_t>(kept);
    if (kept < n) overruns_.fetch_add(1, std::memory_order_relaxed);
    done += n;
  }
  wake();
}

void PortAudioPort::on_playback(float* out, unsigned long frames, double now, double delay) {
  last_playback_.store(now, std::memory_order_relaxed);
  // A buffer that opens with our samples times them; silence times nothing.
  if (playback_.size() > 0) played_.store(consumed_, now + (delay > 0 && delay < 1 ? delay : output_latency_));
  // Every channel the same; silence where the ring runs dry.
  for (unsigned long done = 0; done < frames;) {
    const unsigned long want = std::min<unsigned long>(frames - done, playback_scratch_.size());
    const size_t got = playback_.pop(playback_scratch_.data(), want);
    std::fill(playback_scratch_.begin() + static_cast<long>(got),
              playback_scratch_.begin() + static_cast<long>(want), 0.0f);
    consumed_ += static_cast<int64_t>(got);
    for (unsigned long i = 0; i < want; ++i)
      for (int c = 0; c < out_channels_; ++c) out[(done + i) * out_channels_ + c] = playback_scratch_[i];
    done += want;
  }
  wake();
}

void PortAudioPort::update(int64_t) {
  uint64_t count;
  [[maybe_unused]] ssize_t ignored = read(event_fd_, &count, sizeof count);
  if (!fault_.empty()) return;
  for (void* stream : {capture_stream_, playback_stream_})
    if (Pa_IsStreamActive(static_cast<PaStream*>(stream)) != 1)
      fault_ = "the sound device \"" + name_ + "\" stopped";
}

void PortAudioPort::play(const float* samples, size_t n) {
  written_ += static_cast<int64_t>(playback_.push(samples, n));
}

int64_t PortAudioPort::converter_time(int64_t sample, int64_t now) const {
  const double stream_now = monotonic_seconds();
  int64_t first = 0;
  double dac = -1;
  const bool timed = played_.load(&first, &dac);
  // A sample the callback has not taken yet plays no sooner than the next
  // buffer; one taken plays where its buffer put it.
  const int64_t taken = written_ - static_cast<int64_t>(playback_.size());
  double at = timed ? dac + (sample - first) / rate_ : 0;
  if (sample >= taken) at = std::max(at, stream_now + output_latency_ + (sample - taken) / rate_);
  return now + std::llround((at - stream_now) * 1e9);
}

int64_t PortAudioPort::last_taken(int64_t now) const {
  // A stream is given a while to start: its first buffer fills the
  // device's, and the next callback comes only once that has drained.
  const double last = std::max(last_playback_.load(std::memory_order_relaxed), started_ + kStartSeconds);
  return now + std::llround((last - monotonic_seconds()) * 1e9);
}

int64_t PortAudioPort::capture_time(int64_t sample, int64_t now) const {
  const double stream_now = monotonic_seconds();
  int64_t first = 0;
  double adc = 0;
  // Before the first buffer: as if it had just come.
  if (!captured_.load(&first, &adc)) adc = stream_now - input_latency_;
  return now + std::llround((adc + (sample - first) / rate_ - stream_now) * 1e9);
}

}  // namespace tnc
