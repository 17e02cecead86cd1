// The power of a complex sample, |z|^2, as the formula has it: std::norm
// takes it through std::abs (a hypot, guarded against overflow), which
// costs most of an inner loop.
#pragma once
#include <complex>

namespace modem {

inline double power(std::complex<double> z) { return z.real() * z.real() + z.imag() * z.imag(); }

}  // namespace modem
