// The set-up check a new sound-card station runs first (tekben-tnc
// --audio --check), in two steps, each printed as it is done:
//
//   1. listen: five seconds of capture; the input level (peak and mean,
//      dBFS) and the passband's noise floor; clipping and a level too low
//      are faults, named with what to turn.
//   2. key: the PTT keyed, one second of the mark tone at the modem's
//      level played, the PTT released once the tone has left the
//      converter, and its state read back.
//
// The PTT is released on every way out of the second step.  Time is the
// clock's: a virtual one in the tests, with a sample-level sound card.
#pragma once
#include <cstdio>
#include <string>

#include "platform/host/clock.h"
#include "tnc/audio_port.h"
#include "tnc/ptt.h"

namespace tnc {

// True when neither step found a fault; `ptt_name` is the setting, for the
// text.
bool run_setup_check(AudioPort& port, Ptt& ptt, const std::string& ptt_name, host::Clock& clock, FILE* out);

}  // namespace tnc
