// A simulated RTTY TNC on a simulated band: the stand-in for a TNC-231 at
// the far end of the terminal's serial line.  The TNC's front end
// (front_end.h: command and converse modes, the buffer, CTS) on the
// simulated band's air (band_air.h), whose stations are the plain band's
// (band.h) or a contest's (contest.h).
#pragma once
#include "tnc/contest.h"
#include "tnc/front_end.h"

namespace tnc {

class Simulator final : public FrontEnd {
 public:
  explicit Simulator(const Config& config = {});
  // The band `options` name, seeded with config.seed; a contest writes its
  // truth to `truth`.
  Simulator(const Config& config, const SimOptions& options, Truth truth);
};

}  // namespace tnc
