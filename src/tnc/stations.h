// What a simulated band's stations decide, seen from the air that carries
// them: transmissions with their start, their strength and their tone.  The
// plain band (band.h) waits for a clear air; the contest band (contest.h)
// lets callers pile up on one another.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/clock.h"

namespace tnc {

// One station's transmission.
struct Signal {
  std::string call;
  std::string text;     // lines ended CR
  int64_t at = 0;       // its first bit
  double snr_db = 30;   // in 2.5 kHz, against the band's noise
  double offset_hz = 0; // its mark above ours
  int64_t fade_at = host::kNever;  // from then on far under the noise
};

class Stations {
 public:
  virtual ~Stations() = default;
  // The TNC entered converse mode.
  virtual void on_converse(int64_t /*now*/) {}
  // The operator's transmitter went off at `now` after sending `text`.
  virtual void on_operator_done(int64_t now, std::string_view text, std::string_view mycall) = 0;
  // When the next transmission would start; kNever: none.
  virtual int64_t next_due() const = 0;
  // The transmissions due by `now` (none when nothing is due).
  virtual std::vector<Signal> start(int64_t now, std::string_view mycall) = 0;
  // Whether a transmission may start while another is on the air.
  virtual bool overlapping() const { return false; }
};

}  // namespace tnc
