#include "modem/channel.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>

#include "modem/fft.h"

namespace modem {
namespace {

using Complex = std::complex<double>;

// Gaussian numbers from a fully specified generator, the same everywhere.
class Gauss {
 public:
  explicit Gauss(uint64_t seed) : engine_(seed) {}
  double next() {
    if (have_) {
      have_ = false;
      return spare_;
    }
    double u, v, r;
    do {
      u = uniform() * 2 - 1;
      v = uniform() * 2 - 1;
      r = u * u + v * v;
    } while (r >= 1 || r == 0);
    const double f = std::sqrt(-2 * std::log(r) / r);
    spare_ = v * f;
    have_ = true;
    return u * f;
  }

 private:
  double uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
  std::mt19937_64 engine_;
  double spare_ = 0;
  bool have_ = false;
};

// The analytic signal (negative frequencies removed), by one FFT.
std::vector<Complex> analytic(const std::vector<float>& x) {
  size_t n = 1;
  while (n < x.size()) n *= 2;
  std::vector<Complex> a(n);
  for (size_t i = 0; i < x.size(); ++i) a[i] = x[i];
  fft(a);
  for (size_t k = 1; k < n / 2; ++k) a[k] *= 2;
  for (size_t k = n / 2 + 1; k < n; ++k) a[k] = 0;
  // The inverse by conjugation.
  for (auto& v : a) v = std::conj(v);
  fft(a);
  for (auto& v : a) v = std::conj(v) / static_cast<double>(n);
  a.resize(x.size());
  return a;
}

// A Rayleigh path gain of mean power 1/2, sampled at 100 Hz and
// interpolated: complex white noise through a Gaussian filter whose
// spectrum has a two-sigma width of the spread.
std::vector<Complex> path_gain(size_t n, double rate, double spread_hz, Gauss& gauss) {
  const double slow_rate = 100;
  // A Gaussian power spectrum of sigma s has gain taps of sigma 1 / (2 sqrt(2) pi s).
  const double sigma_t = 1 / (2 * std::numbers::sqrt2 * std::numbers::pi * (spread_hz / 2)) * slow_rate;
  const int half = static_cast<int>(std::ceil(4 * sigma_t));
  std::vector<double> taps;
  double power = 0;
  for (int i = -half; i <= half; ++i) {
    taps.push_back(std::exp(-0.5 * i * i / (sigma_t * sigma_t)));
    power += taps.back() * taps.back();
  }
  const size_t slow_n = static_cast<size_t>(n / rate * slow_rate) + 2;
  std::vector<Complex> white(slow_n + taps.size());
  for (auto& w : white) w = Complex(gauss.next(), gauss.next()) * std::sqrt(0.25 / power);
  std::vector<Complex> slow(slow_n);
  for (size_t i = 0; i < slow_n; ++i)
    for (size_t k = 0; k < taps.size(); ++k) slow[i] += taps[k] * white[i + k];
  std::vector<Complex> gain(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate * slow_rate;
    const size_t j = static_cast<size_t>(t);
    const double f = t - static_cast<double>(j);
    gain[i] = slow[j] * (1 - f) + slow[j + 1] * f;
  }
  return gain;
}

// The power over the samples that carry a signal, so that leading and
// trailing silence do not count.
double carried_power(const std::vector<float>& signal) {
  double power = 0;
  size_t carrying = 0;
  for (float v : signal)
    if (v != 0) power += v * v, ++carrying;
  return carrying ? power / carrying : 0;
}

}  // namespace

std::vector<float> noise(size_t n, double sample_rate, double signal_power, double snr_db, uint64_t seed) {
  Gauss gauss(seed * 0x9E3779B97F4A7C15ull + 1);
  // Noise power in 2.5 kHz, spread over the whole band up to half the rate.
  const double sigma = std::sqrt(signal_power * std::pow(10, -snr_db / 10) * (sample_rate / 2) / 2500);
  std::vector<float> out(n);
  for (auto& v : out) v = static_cast<float>(sigma * gauss.next());
  return out;
}

std::vector<float> carrier(size_t n, double hz, double sample_rate) {
  std::vector<float> out(n);
  const double step = 2 * std::numbers::pi * hz / sample_rate;
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(std::sin(step * static_cast<double>(i)));
  return out;
}

std::vector<float> pass(const std::vector<float>& signal, double sample_rate, const Channel& channel) {
  const double power = carried_power(signal);

  std::vector<float> out(signal);
  if (channel.offset_hz != 0 || channel.fading) {
    const std::vector<Complex> a = analytic(signal);
    std::vector<Complex> y(a.size());
    if (channel.fading) {
      Gauss gauss(channel.seed * 0x2545F4914F6CDD1Dull + 7);
      const std::vector<Complex> g1 = path_gain(a.size(), sample_rate, channel.spread_hz, gauss);
      const std::vector<Complex> g2 = path_gain(a.size(), sample_rate, channel.spread_hz, gauss);
      const size_t lag = static_cast<size_t>(std::lround(channel.path_delay_ms * sample_rate / 1000));
      for (size_t i = 0; i < a.size(); ++i) y[i] = g1[i] * a[i] + (i >= lag ? g2[i] * a[i - lag] : 0);
    } else {
      y = a;
    }
    const double step = 2 * std::numbers::pi * channel.offset_hz / sample_rate;
    for (size_t i = 0; i < y.size(); ++i)
      out[i] = static_cast<float>((y[i] * std::polar(1.0, step * static_cast<double>(i))).real());
  }
  for (const Beside& other : channel.beside) {
    const double gain = std::sqrt(power / (carried_power(other.signal) + 1e-30) * std::pow(10, other.level_db / 10));
    for (size_t i = 0; i < std::min(out.size(), other.signal.size()); ++i)
      out[i] += static_cast<float>(gain * other.signal[i]);
  }
  const std::vector<float> n = noise(out.size(), sample_rate, power, channel.snr_db, channel.seed);
  for (size_t i = 0; i < out.size(); ++i) out[i] += n[i];
  return out;
}

}  // namespace modem
