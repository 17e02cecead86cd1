// The TNC's settings as its RTTY modem takes them, at a sample rate: the
// sound card's and the audio band's air both key and copy through one.
#pragma once
#include "modem/settings.h"
#include "tnc/air.h"

namespace tnc {

modem::Settings modem_settings(double sample_rate, const Settings& s);

}  // namespace tnc
