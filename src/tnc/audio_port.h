// The sound card as the sound-card air sees it: a capture stream and a
// playback stream of mono float samples at one rate, on the TNC's
// nanosecond time axis.  Two implementations: PortAudio on a real device
// (portaudio_port.h) and a sample-level double for tests, deterministic on
// a virtual clock.
//
// Playback samples are numbered from 0 in the order they are given to
// play(); converter_time() says when one of them leaves (or left) the
// digital-to-analogue converter, which is when it is on the air.  A sample
// not yet given is timed as if played straight after the last one given.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tnc {

class AudioPort {
 public:
  virtual ~AudioPort() = default;
  virtual double sample_rate() const = 0;
  virtual std::string name() const = 0;
  // Brings the port to `now`: a double moves its samples here; a real
  // device has done so by itself and only takes its wake-up.
  virtual void update(int64_t now) = 0;
  // Takes up to n captured samples; how many there were.
  virtual size_t capture(float* out, size_t n) = 0;
  // How many samples play() takes now, and giving them.
  virtual size_t playback_room() const = 0;
  virtual void play(const float* samples, size_t n) = 0;
  virtual int64_t converter_time(int64_t sample, int64_t now) const = 0;
  // When captured sample `sample` (numbered from 0 in the order capture()
  // gives them) met the analogue-to-digital converter.
  virtual int64_t capture_time(int64_t sample, int64_t now) const = 0;
  // From giving a sample to an idle playback to its leaving the converter.
  virtual int64_t output_latency() const = 0;
  // When update() next has work by itself (a double's next block of
  // samples); INT64_MAX: none, the descriptor tells.
  virtual int64_t next_event(int64_t now) const = 0;
  // When the playback last took samples (it takes silence too, all the
  // time), on `now`'s time axis; a device that keeps up says about `now`.
  virtual int64_t last_taken(int64_t now) const = 0;
  // Readable when the device has moved samples (-1: none).
  virtual int wait_fd() const { return -1; }
  // What went wrong with the device; empty while it is well.
  virtual std::string fault() const { return {}; }
};

}  // namespace tnc
