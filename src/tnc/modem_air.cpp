/*
 * Translates the TNC's settings into the modem's, and moves characters one by one from a client to
 * the modulator.
 */
#include "tnc/modem_air.h"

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
  // Scaled by a hundredth: 35 becomes 0.35.
  m.squelch = s.squelch / 100.0;
  m.lead_in_ms = s.txdelay_ms;
  return m;
}

AirClient::Next feed_modulator(AirClient& client, modem::Modulator& modulator, int64_t at) {
  // With something already queued the client is not asked; a refused character queues nothing, so
  // the next is fetched.
  while (modulator.queued() == 0) {
    uint8_t byte = 0;
    const AirClient::Next next = client.next_byte(at, &byte);
    if (next == AirClient::Next::kEnd) modulator.end();
    if (next != AirClient::Next::kByte) return next;
    const char ch = static_cast<char>(byte);
    if (modulator.send(std::string_view(&ch, 1)) == 0) client.not_carried();
  }
  return AirClient::Next::kByte;
}

}  // namespace tnc
