// The passband as an operator looks at it: short-time power spectra of the
// receiver's audio (the waterfall's rows) and the input level.
//
// A frame is the Hann-windowed power spectrum of the last n samples, n the
// power of two that makes a bin at most 8 Hz wide, taken every 1/fps
// seconds; its values are dB relative to a full-scale sine, for the bins
// from low_hz to high_hz.
#pragma once
#include <complex>
#include <cstddef>
#include <vector>

namespace modem {

class Spectrum {
 public:
  Spectrum(double rate, double low_hz, double high_hz, double frames_per_second);

  // Feeds samples; each frame finished on the way is appended to *frames.
  void push(const float* samples, size_t n, std::vector<std::vector<float>>* frames);

  double bin_hz() const { return bin_hz_; }
  // The frequency of a frame's first value, and how many values it has.
  double low_hz() const { return first_bin_ * bin_hz_; }
  size_t bins() const { return bins_; }

 private:
  std::vector<float> ring_, window_;
  std::vector<std::complex<double>> work_;
  size_t at_ = 0, since_frame_ = 0, hop_, first_bin_, bins_;
  double bin_hz_, gain_;
};

// The loudest sample and the mean power of a stretch of input, in dBFS.
struct Level {
  double peak_dbfs = -120;
  double rms_dbfs = -120;
  bool clipping() const { return peak_dbfs > -0.1; }
  // Below this the sound card's noise, not the receiver's, sets the floor.
  bool too_low() const { return rms_dbfs < -50; }
};

Level level_of(const float* samples, size_t n);

}  // namespace modem
