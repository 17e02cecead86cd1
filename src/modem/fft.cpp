#include "modem/fft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace modem {

void fft(std::vector<std::complex<double>>& data) { Fft(data.size())(data); }

Fft::Fft(size_t n) {
  for (size_t k = 0; k < n / 2; ++k)
    twiddles_.push_back(std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n)));
}

void Fft::operator()(std::vector<std::complex<double>>& data) const {
  const size_t n = data.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(data[i], data[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const size_t stride = n / len;
    for (size_t i = 0; i < n; i += len) {
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> a = data[i + k], b = data[i + k + len / 2] * twiddles_[k * stride];
        data[i + k] = a + b;
        data[i + k + len / 2] = a - b;
      }
    }
  }
}

}  // namespace modem
