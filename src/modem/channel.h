// A simulated HF channel for trying the modem: white noise at a given S/N
// in 2.5 kHz, a frequency offset and two-path selective fading (Watterson:
// two paths, each with its own Rayleigh gain of Gaussian Doppler spectrum).
// A baud error is the sender's: give the modulator the wrong baud.
// Seeded, so that a seed gives the same channel on every run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace modem {

// Another signal on the band: a second station or a carrier, at level_db
// against the wanted signal (each one's power over the samples that carry
// it), added as it is: the offset and the fading are the wanted one's.
struct Beside {
  std::vector<float> signal;
  double level_db = 0;
};

struct Channel {
  double snr_db = 100;  // signal to noise in 2.5 kHz
  double offset_hz = 0;
  bool fading = false;
  double path_delay_ms = 2;
  double spread_hz = 1;  // Doppler spread of each path
  uint64_t seed = 1;
  std::vector<Beside> beside{};
};

// The signal as the channel delivers it.  The signal's power is taken over
// the samples that carry it, so leading and trailing silence do not count.
std::vector<float> pass(const std::vector<float>& signal, double sample_rate, const Channel& channel);

// A steady carrier of n samples at hz.
std::vector<float> carrier(size_t n, double hz, double sample_rate);

// White noise alone, of the power that noise has at snr_db against a
// signal of the given power.
std::vector<float> noise(size_t n, double sample_rate, double signal_power, double snr_db, uint64_t seed);

}  // namespace modem
