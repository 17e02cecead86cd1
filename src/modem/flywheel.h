// The character sync's flywheel: once a character is framed, where the next
// one starts, kept across characters lost in noise.
//
// Each character found moves the phase part of the way to where it was
// found and the period a little, within a few per cent of the nominal one,
// so that it follows a sender's baud error.  Beside it, a score for each
// phase of the character period of how well stop bits come out mark and
// start bits space there (an average over the characters, counted from the
// last character's start so that the phases stay put while the period
// follows the baud); the flywheel moves to a phase that does clearly better
// than its own.
//
// Times are baseband sample indices, as doubles.
#pragma once
#include <cstddef>
#include <vector>

namespace modem {

class Flywheel {
 public:
  // period: the nominal character period in samples.
  explicit Flywheel(double period);

  bool locked() const { return locked_; }
  // A character framed at t0 starts the lock.
  void lock(double t0);
  void unlock() { locked_ = false; }

  // Where the next character should start.
  double next_start() const { return next_start_; }
  double period() const { return period_; }

  // The framing score at a sample: positive where a stop bit ends there
  // and a start bit begins.
  void score(double index, double score);
  // Moves to a phase that frames clearly better than the one at `at`, when
  // it lies more than min_shift samples away; true when it moved.
  bool resync(double at, double min_shift);
  // The next character was found at `found`: the start taken for it, with
  // the phase and the period moved towards it.
  double follow(double found);
  // The character at t0 was taken: the next is a period after it.
  void next(double t0);
  // A character's stop bit; true when the framing has failed twice running.
  bool framing_lost(bool stop_is_mark);

 private:
  size_t cell(double index) const;
  double nominal_, period_;
  std::vector<double> framing_;  // by phase
  double anchor_ = 0, next_start_ = 0;
  bool locked_ = false;
  int framing_errors_ = 0;
};

}  // namespace modem
