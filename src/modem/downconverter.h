// The demodulator's front end: the real input shifted so that the middle of
// the expected tones sits at zero frequency, low-passed and decimated to a
// rate a few times the band the receiver looks at (the tones, the AFC range
// and the keying sidebands).  One windowed-sinc filter with the mixer folded
// into its taps, computed only at the decimated instants.
#pragma once
#include <complex>
#include <cstdint>
#include <vector>

namespace modem {

class Downconverter {
 public:
  // centre_hz goes to zero; half_band_hz either side is kept.
  Downconverter(double sample_rate, double centre_hz, double half_band_hz);

  // A block of n input samples; the decimated ones due in it go to out
  // (room for n / decimation() + 1), their count returned.
  size_t push(const float* x, size_t n, std::complex<double>* out);

  double output_rate() const { return rate_ / decimation_; }
  int decimation() const { return decimation_; }
  // Input samples from an input to the output that shows it.
  double delay() const { return (static_cast<double>(taps_re_.size()) - 1) / 2; }

 private:
  double rate_;
  int decimation_;
  // Reversed, so that a window of the input in time order meets them; in
  // float, so that the sum over them vectorises.
  std::vector<float> taps_re_, taps_im_;
  std::vector<float> buffer_;  // the last taps - 1 inputs, then the block
  int since_ = 0;              // inputs since the last output
  double omega_;               // radians per input sample
  // The mixer's phase at the output instants, turned by step_ each output.
  std::complex<double> phasor_, step_;
  int turns_ = 0;
};

}  // namespace modem
