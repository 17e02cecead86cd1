// The settings of the sound-card RTTY modem, shared by its modulator and its
// demodulator.  Time is a count of samples at sample_rate; nothing here
// knows a clock or a device.
//
// Tones: mark_hz is the lower tone and mark_hz + shift_hz the upper one.
// Normally the lower tone is mark (amateur AFSK on lower sideband: mark
// 2125 Hz, space 2295 Hz); reverse swaps them.
#pragma once
#include <cstdint>
#include <string>

namespace modem {

// The bit filter of each tone channel.  Matched: a boxcar one bit long, the
// best in white noise.  Nyquist: a raised-cosine filter of twice the bit's
// length with its first zeros a baud away, no inter-symbol interference and
// less hurt by a strong neighbour.
enum class BitFilter { matched, nyquist };

struct Settings {
  double sample_rate = 8000;
  double mark_hz = 2125;
  double shift_hz = 170;
  double baud = 45.45;
  bool reverse = false;

  // Receive.
  bool unshift_on_space = true;
  bool afc = true;            // find and follow the signal
  double afc_range_hz = 100;  // how far from the expected tones it looks
  bool atc = true;            // decide on envelopes corrected for fading
  BitFilter filter = BitFilter::matched;
  // The signal quality (0 to 1; noise alone about 0.3, a clean signal 0.8)
  // below which nothing is printed; 0 prints everything, noise included.
  double squelch = 0.45;

  // Transmit.
  bool figs_after_space = true;
  double lead_in_ms = 150;  // steady mark before the first character
  double level = 0.5;       // peak amplitude of the output
};

// A character on the air and the sample at which its stop bit begins.
struct Character {
  char ch;
  int64_t sample;
};

// The tones as the settings put them.
inline double mark_tone(const Settings& s) { return s.reverse ? s.mark_hz + s.shift_hz : s.mark_hz; }
inline double space_tone(const Settings& s) { return s.reverse ? s.mark_hz : s.mark_hz + s.shift_hz; }

// Empty when the settings can be used, else what is wrong with them
// ("baud out of range (10 to 300)").
std::string settings_error(const Settings& s);

}  // namespace modem
