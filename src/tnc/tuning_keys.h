// The host's tuning keys on the sound-card TNC built in: the next or
// previous signal of the band map, 10 Hz up or down, AFC on or off, each
// done as the TNC's own TUNE and AFC commands do it, at the clock's time.
#pragma once
#include <string>

#include "platform/host/clock.h"
#include "platform/host/tuning.h"
#include "tnc/front_end.h"
#include "tnc/sound_air.h"

namespace tnc {

class TuningKeys final : public host::TuningControl {
 public:
  static constexpr int kStepHz = 10;

  // All three outlive it.
  TuningKeys(FrontEnd& front_end, SoundAir& air, host::Clock& clock)
      : front_end_(front_end), air_(air), clock_(clock) {}

  std::string act(host::TuningAction action) override;

 private:
  FrontEnd& front_end_;
  SoundAir& air_;
  host::Clock& clock_;
};

}  // namespace tnc
