// An in-place radix-2 FFT, for the tuner's spectra.
#pragma once
#include <complex>
#include <utility>
#include <vector>

namespace modem {

// data.size() must be a power of two.
void fft(std::vector<std::complex<double>>& data);

// The same for data of n points, with the twiddle factors worked out once:
// for a transform done over and over.
class Fft {
 public:
  explicit Fft(size_t n);
  void operator()(std::vector<std::complex<double>>& data) const;

 private:
  std::vector<std::complex<double>> twiddles_;  // exp(-2 pi i k / n), k < n / 2
  std::vector<std::pair<size_t, size_t>> swaps_;  // the bit-reversed order's exchanges
};

}  // namespace modem
