// What the airs keyed by our RTTY modem share (the sound card's and the
// audio band's): the TNC's settings as the modem takes them, and the
// modulator fed from the front end.
#pragma once
#include <cstdint>

#include "modem/modulator.h"
#include "modem/settings.h"
#include "tnc/air.h"

namespace tnc {

// The settings at a sample rate.
modem::Settings modem_settings(double sample_rate, const Settings& s);

// Hands the modulator the client's next characters at `at` until it holds
// one: kByte then; kIdle when the client has none now; kEnd when the client
// ended the transmission, the modulator told.  A character ITA2 cannot
// carry is the client's not_carried().
AirClient::Next feed_modulator(AirClient& client, modem::Modulator& modulator, int64_t at);

}  // namespace tnc
