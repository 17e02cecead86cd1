/*
 * Checks settings in order and returns the first problem found; each range test is a negated
 * "inside", so NaN, which fails every comparison, is rejected too.
 */
#include "modem/settings.h"

#include <cstdio>

namespace modem {

std::string settings_error(const Settings& s) {
  char text[96];
  if (!(s.sample_rate >= 4000 && s.sample_rate <= 384000)) return "sample rate out of range (4000 to 384000 Hz)";
  if (!(s.baud >= 10 && s.baud <= 300)) return "baud out of range (10 to 300)";
  if (!(s.shift_hz >= s.baud && s.shift_hz <= 1000)) {
    std::snprintf(text, sizeof text, "shift out of range (%.0f to 1000 Hz at %.2f baud)", s.baud, s.baud);
    return text;
  }
  // Both tones need room for the AFC range plus two bauds. The defaults reach from 1934.1 to
  // 2485.9 Hz, inside 100 to 4000 Hz.
  const double top = s.mark_hz + s.shift_hz + s.afc_range_hz + 2 * s.baud;
  if (!(s.mark_hz - s.afc_range_hz - 2 * s.baud >= 100 && top < s.sample_rate / 2)) {
    std::snprintf(text, sizeof text, "tones out of range (100 to %.0f Hz at this sample rate)", s.sample_rate / 2);
    return text;
  }
  if (!(s.afc_range_hz >= 0 && s.afc_range_hz <= 500)) return "AFC range out of range (0 to 500 Hz)";
  if (!(s.squelch >= 0 && s.squelch <= 1)) return "squelch out of range (0 to 1)";
  if (!(s.lead_in_ms >= 0 && s.lead_in_ms <= 10000)) return "lead-in out of range (0 to 10000 ms)";
  if (!(s.level > 0 && s.level <= 1)) return "level out of range (above 0, at most 1)";
  return {};
}

}  // namespace modem
