// An in-place radix-2 FFT, for the tuner's spectra.
#pragma once
#include <complex>
#include <vector>

namespace modem {

// data.size() must be a power of two.
void fft(std::vector<std::complex<double>>& data);

}  // namespace modem
