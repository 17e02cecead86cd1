/*
 * Runs an in-place decimation-in-time FFT: the constructor tabulates twiddles and index swaps for
 * one size, and the call operator applies the swaps and then butterflies of doubling length, so
 * data must hold exactly n points.
 */
#include "modem/fft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace modem {

void fft(std::vector<std::complex<double>>& data) { Fft(data.size())(data); }

Fft::Fft(size_t n) {
  for (size_t k = 0; k < n / 2; ++k)
    twiddles_.push_back(std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n)));
  // j counts in bit-reversed order, carrying from the top bit down; i < j records each exchange
  // once, as (1,4) and (3,6) for n = 8.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) swaps_.emplace_back(i, j);
  }
}

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
void Fft::operator()(std::vector<std::complex<double>>& data) const {
  const size_t n = data.size();
  for (const auto& [i, j] : swaps_) std::swap(data[i], data[j]);
  for (size_t len = 2; len <= n; len <<= 1) {
    const size_t stride = n / len, half = len / 2;
    for (size_t i = 0; i < n; i += len) {
      // The first twiddle is one: no product.
      const std::complex<double> a0 = data[i], b0 = data[i + half];
      data[i] = a0 + b0;
      data[i + half] = a0 - b0;
      for (size_t k = 1; k < half; ++k) {
        const std::complex<double> a = data[i + k], b = data[i + k + half] * twiddles_[k * stride];
        data[i + k] = a + b;
        data[i + k + half] = a - b;
      }
    }
  }
}

}  // namespace modem
