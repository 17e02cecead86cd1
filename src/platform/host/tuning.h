// What the tuning rows show of a sound card's band, as the sound-card TNC
// keeps it: the spectrum frames not yet drawn, the main decoder's tones and
// lock, the input level, and the band map's signals.  The TNC writes it and
// the terminal reads it, on the one thread, so there is no lock; `changes`
// counts up at every write, so the terminal draws only when it moved.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {

struct TuningSignal {
  double mark_hz = 0;
  double quality = 0;  // 0 noise to 1 clean
  std::string call;    // the last call heard in it; empty: none yet
  bool worked = false;  // a dupe, as the logbook says
};

// The main decoder.
struct TuningDecoder {
  double mark_hz = 2125, space_hz = 2295;
  bool locked = false, afc = true;
  double quality = 0;
  bool operator==(const TuningDecoder&) const = default;
};

struct TuningView {
  // The spectrum: frames of dB values, the first at low_hz, bin_hz apart.
  double low_hz = 300, bin_hz = 8;
  std::vector<std::vector<float>> frames;  // the terminal takes them
  TuningDecoder decoder;
  // The input.
  double peak_dbfs = -140, rms_dbfs = -140;
  bool clipping = false, too_low = false;
  std::vector<TuningSignal> signals;
  // The logbook's word on a call, for marking the signals worked; none: none is.
  std::function<bool(const std::string& call)> worked;
  uint64_t changes = 0;
};

// What the host's tuning keys ask of a sound-card TNC (host_keys.h).
enum class TuningAction : uint8_t { kNextSignal, kPreviousSignal, kUp, kDown, kAfc };

class TuningControl {
 public:
  virtual ~TuningControl() = default;
  // Does it; what happened, for a notice.
  virtual std::string act(TuningAction action) = 0;
};

}  // namespace host
