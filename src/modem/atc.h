// Automatic threshold correction: mark or space decided from the two
// tones' envelopes, corrected for fading.
//
// The decision is the log-likelihood of mark against space given each
// tone's level when on and the noise floor: a faded tone counts for less,
// and its threshold follows it down.  The levels come from a window around
// the pair decided, a few bits back and one ahead (each tone's mean where
// it is the stronger, the floor the mean of the weaker), so that a tone
// going down into a notch of a two-path channel is weighed at its level as
// it is, not as it was.  The window looks ahead, so the decision comes one
// bit late.
//
// The trackers, quick to follow an envelope up and slow to come down, also
// give the signal's level to the rest of the receiver.  Where the noise is
// strong the levels are noisy and the plain difference of the envelopes
// decides better, so the correction is weighed in by the ratio of the
// stronger tracker's peak to the floor.
#pragma once
#include <optional>
#include <vector>

namespace modem {

class Atc {
 public:
  // bit: samples a bit; on: whether to correct (else the plain difference).
  Atc(double bit, bool on);

  // One pair of envelopes in; out, once there is one, the decision for the
  // pair lag() pairs before it: positive for mark.
  std::optional<double> judge(double mark, double space);
  int lag() const { return lag_; }
  // Forgets the pairs so far; the trackers start from the next one.
  void restart();

  // The trackers, at the pair decided last.
  double mark_on() const { return mark_on_; }
  double space_on() const { return space_on_; }
  // The level of a tone when on, the mean of the two.
  double tone() const { return (mark_on_ + space_on_) / 2; }
  double noise_floor() const { return noise_floor_; }

 private:
  // Sums over pairs: each tone where it is the stronger, and the weaker.
  struct Levels {
    double mark = 0, space = 0, floor = 0;
    int marks = 0, spaces = 0;  // of held_ pairs in all
    void add(double a, double b, int sign);
  };
  void track(double a, double b);
  void recount();

  bool on_, fresh_ = true;
  double attack_, decay_, noise_weight_;  // per pair
  double mark_on_ = 0, space_on_ = 0, noise_floor_ = 0;
  int lag_;
  // The window's pairs, a ring, and their sums.
  std::vector<double> marks_, spaces_, inverse_;
  size_t newest_ = 0, held_ = 0, since_recount_ = 0;
  Levels window_;
};

}  // namespace modem
