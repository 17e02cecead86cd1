// One tone's channel of the demodulator: the baseband mixed down by the
// tone's frequency, so that the tone sits at zero, and filtered by the bit
// filter; its output is the tone's envelope.
#pragma once
#include <complex>
#include <cstddef>
#include <vector>

#include "modem/settings.h"

namespace modem {

class ToneChannel {
 public:
  ToneChannel(BitFilter filter, int bit_samples);

  // Samples from the output to the middle of what it shows.
  double delay() const { return (static_cast<double>(taps_.size()) - 1) / 2; }

  // One baseband sample with the tone at hz; the filtered envelope.
  double push(std::complex<double> z, double hz, double rate);

 private:
  std::vector<double> taps_;
  std::vector<std::complex<double>> history_;  // twice the taps, so a window is contiguous
  bool boxcar_;
  size_t at_ = 0;
  int since_ = 0;
  std::complex<double> sum_{};
  // The mixer: a phasor turned by step_ each sample (for step_hz_).
  std::complex<double> phasor_{1, 0}, step_{1, 0};
  double step_hz_ = 0;
  int turns_ = 0;
};

}  // namespace modem
