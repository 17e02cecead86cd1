// Automatic threshold correction: mark or space decided from the two
// tones' envelopes, corrected for fading.
//
// Each envelope has a peak tracker (the tone's level when on), quick to
// follow the envelope up and slow to come down.  The noise is the same in
// both channels (fading takes the tones, not the noise), so one floor
// follows the weaker envelope.  The decision is the log-likelihood of mark
// against space given each tone's level and the floor: a faded tone counts
// for less, and its threshold follows it down.  Where the noise is strong
// the trackers are noisy and the plain difference of the envelopes decides
// better, so the correction is weighed in by the ratio of the peaks to the
// floor.
#pragma once

namespace modem {

class Atc {
 public:
  // bit: samples a bit; on: whether to correct (else the plain difference).
  Atc(double bit, bool on);

  // One pair of envelopes; positive for mark.
  double judge(double mark, double space);
  // The trackers start from the next envelopes.
  void restart() { fresh_ = true; }

  double mark_on() const { return mark_on_; }
  double space_on() const { return space_on_; }
  // The level of a tone when on, the mean of the two.
  double tone() const { return (mark_on_ + space_on_) / 2; }
  double noise_floor() const { return noise_floor_; }

 private:
  bool on_, fresh_ = true;
  double attack_, decay_, noise_weight_;  // per sample
  double mark_on_ = 0, space_on_ = 0, noise_floor_ = 0;
};

}  // namespace modem
