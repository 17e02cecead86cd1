// The RTTY demodulator: audio samples in, characters out.
//
// Principle: each tone has a channel (tone_channel.h: mixed to zero
// frequency, low-passed by a filter matched to the bit) whose envelope is
// detected; automatic threshold correction (atc.h) decides mark or space on
// the envelopes corrected for fading.  Character sync finds the start bit's
// edge, samples the bits at their centres and checks the stop bit; a
// flywheel (flywheel.h) keeps the character rhythm of a steady signal
// across characters lost in noise.  Auto-tune (tuner.h) searches the band
// around the expected tones for a pair at the set shift and then follows
// it (AFC).  A squelch on the signal quality (squelch.h) keeps noise from
// printing.
//
// The time axis is the count of samples fed; each character comes with the
// sample at which its stop bit began.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "modem/settings.h"

namespace modem {

class Demodulator {
 public:
  explicit Demodulator(const Settings& settings);
  ~Demodulator();
  Demodulator(const Demodulator&) = delete;
  Demodulator& operator=(const Demodulator&) = delete;

  // New settings; the receiver starts afresh (tuning, sync, shift).
  void configure(const Settings& settings);
  // Forgets the signal: back to the expected tones, letters, no sync.
  void reset();

  // Takes n samples; the characters decoded are appended to out.  A sample
  // that is not a number (NaN, infinite) is taken as silence: one would
  // poison every running sum after it.
  void feed(const float* samples, size_t n, std::vector<Character>* out);

  // Samples fed so far.
  int64_t position() const;
  // Samples fed that were not numbers, so far.
  int64_t replaced() const { return replaced_; }
  // The tones as tuned now (the expected ones until a signal is found).
  double mark_hz() const;
  double space_hz() const;
  // The signal quality, 0 (noise) to 1 (clean), over the last characters.
  double quality() const;
  // Whether the squelch lets characters through now.
  bool open() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  int64_t replaced_ = 0;
};

}  // namespace modem
