// The RTTY modulator: text in, audio samples out.
//
// A transmission is: a lead-in of steady mark, the LTRS that puts the far
// decoder in letters, the queued text in ITA2 (1 start bit, 5 data bits
// from the lowest, 1.5 stop bits), LTRS idles while keyed with nothing
// queued, and the end after the last stop bit.  The tone is continuous in
// phase; each change between mark and space is a raised-cosine sweep of the
// frequency centred on the bit's edge, and the transmission fades in and
// out, so the signal stays narrow.
//
// The time axis is the count of samples rendered.  start_sample() and
// end_sample() put the transmission on it, so that a caller who knows when
// a sample reaches the converter can key and release the transmitter.  The
// code that follows the one on the air is chosen when that one begins, so
// the end is known one character ahead.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>

#include "modem/ita2.h"
#include "modem/settings.h"

namespace modem {

constexpr int64_t kNoSample = INT64_MAX;

class Modulator {
 public:
  explicit Modulator(const Settings& settings);

  // New settings, used from the next transmission on.
  void configure(const Settings& settings);

  // Starts a transmission at the next sample rendered, if none is going.
  void key();
  // Queues text, keying first if need be.  Lower case goes as capitals, CR
  // as CR LF; LF and what ITA2 cannot carry are dropped.  Returns how many
  // characters were taken.
  size_t send(std::string_view text);
  // The transmission ends after the text queued so far.
  void end();
  // Drops the queued text; the transmission ends after the character now
  // on the air.
  void stop();

  // Writes the next n samples; silence while idle.
  void render(float* out, size_t n);

  // No transmission going: nothing keyed, nothing queued.
  bool idle() const { return state_ == State::idle; }
  // Characters queued and not yet begun on the air.
  size_t queued() const { return text_.size(); }
  // Samples rendered so far.
  int64_t position() const { return position_; }
  // The first sample of the current (or last) transmission's lead-in.
  int64_t start_sample() const { return start_sample_; }
  // The sample at which the last stop bit of the transmission ends, once it
  // is known; kNoSample until then.
  int64_t end_sample() const { return end_sample_; }
  // The next character whose stop bit has been rendered, as a receiver of
  // our own signal prints it; false when none is waiting.
  bool take_sent(Character* out);

 private:
  enum class State { idle, lead_in, data, fade_out };
  void begin_transmission(int64_t at);
  int choose_code();
  void begin_code();
  double level_at(double t) const;

  Settings settings_, next_settings_;
  State state_ = State::idle;
  std::deque<char> text_;
  Ita2Encoder encoder_;
  Ita2Decoder monitor_;
  bool ending_ = false;

  int64_t position_ = 0;
  int64_t start_sample_ = kNoSample, end_sample_ = kNoSample;
  double bit_ = 0, char_ = 0, edge_ = 0, lead_in_ = 0, fade_ = 0;
  double phase_ = 0;  // of the tone, in cycles
  // Times in samples from the start of the transmission.
  double code_begin_ = 0;
  int code_ = -1, next_code_ = -1;  // -1: none (the end)
  bool stop_reported_ = false;
  double fade_begin_ = 0;
  std::deque<Character> sent_;
};

}  // namespace modem
