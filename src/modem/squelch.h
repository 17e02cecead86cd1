// The squelch: only characters of a signal are printed, not noise.
//
// The quality of a character is how far apart its two tones stand at the
// bits' middles (0 noise, 1 clean); the squelch follows a running average of
// it, with some hysteresis.  A character alone (the first of a lock, or
// noise after a signal) must be clearly good by itself; a run of characters
// in one lock opens it on the run's quality, and what it held back of the
// run is printed then, except codes at the run's head far under the tones'
// level (decided in the noise the run locked from).  While shut it holds
// codes rather than decoding them, so that noise cannot leave the printer
// in figures.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace modem {

// Below this quality a character is taken for noise: the character sync
// lets go, and a signal heard again starts from it.
constexpr double kLockQuality = 0.38;
// A character whose stronger tone stays under this part of a tone's level
// is noise after the signal has gone.
constexpr double kFaded = 0.5;

class Squelch {
 public:
  // A code as decided, with the sample of its stop bit and the level of
  // its stronger tone over its bits.
  struct Code {
    uint8_t code;
    int64_t sample;
    double level;
  };

  // threshold: the quality below which nothing is printed; 0 prints all.
  explicit Squelch(double threshold) : threshold_(threshold) {}

  // A character framed with quality q, the first of a lock or not; tone:
  // the level of a tone now; both: whether both tones are keyed (a signal
  // at our shift), without which a shut squelch does not open.  True when
  // the squelch is open: c goes to out, after what was held back.
  bool character(const Code& c, double q, bool first, double tone, bool both, std::vector<Code>* out);
  // The signal has gone: shut at once, nothing held.
  void shut();
  // A character at `level` far stronger than those of the run so far,
  // which the squelch has not let through: those were noise, and they are
  // dropped.  True then.
  bool onset(double level);

  bool open() const { return open_; }
  double quality() const { return quality_; }
  // The quality of the last character.
  double last() const { return last_; }

 private:
  void hold(const Code& c);
  double threshold_;
  double quality_ = 0, last_ = 0;
  bool open_ = false;
  int run_ = 0;  // characters in this lock
  double run_quality_ = 0, run_level_ = 0;
  std::vector<Code> held_;  // of this run, while shut
};

}  // namespace modem
