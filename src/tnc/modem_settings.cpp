/*
 * Copies the TNC's settings field by field into the modem's, adding the sample rate.
 */
#include "tnc/modem_settings.h"

namespace tnc {

modem::Settings modem_settings(double sample_rate, const Settings& s) {
  modem::Settings m;
  m.sample_rate = sample_rate;
  m.mark_hz = s.mark_hz;
  m.shift_hz = s.shift_hz;
  m.baud = s.baud;
  m.reverse = s.reverse;
  m.unshift_on_space = s.usos;
  m.afc = s.afc;
  m.afc_range_hz = s.afc_hz;
  // Scaled by a hundredth: 50 becomes 0.5.
  m.squelch = s.squelch / 100.0;
  m.lead_in_ms = s.txdelay_ms;
  return m;
}

}  // namespace tnc
