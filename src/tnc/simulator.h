// A simulated RTTY TNC on a simulated band: the stand-in for a TNC-231 at
// the far end of the terminal's serial line.  The TNC's front end
// (front_end.h: command and converse modes, the buffer, CTS) on the
// simulated band's air (band_air.h), whose stations are described in
// band.h.
#pragma once
#include "tnc/front_end.h"

namespace tnc {

class Simulator final : public FrontEnd {
 public:
  explicit Simulator(const Config& config = {});
};

}  // namespace tnc
