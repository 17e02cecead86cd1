/*
 * Builds the air a simulated TNC works on and hands it to the FrontEnd base, which does the rest.
 */
#include "tnc/simulator.h"

#include "tnc/audio_band_air.h"
#include "tnc/band.h"
#include "tnc/band_air.h"

namespace tnc {
namespace {

// Picks the stations first, contest or plain band, then wraps them in an air with or without
// audio. Only a contest takes the truth; otherwise it is dropped.
std::unique_ptr<Air> make_air(const Config& config, const SimOptions& options, Truth truth) {
  std::unique_ptr<Stations> stations;
  if (options.contest) {
    stations = std::make_unique<ContestBand>(options.contest_settings, config.seed, std::move(truth));
  } else {
    stations = std::make_unique<Band>(config.seed,
                                      options.snr_given ? options.contest_settings.snr_low_db : 30);
  }
  if (!options.audio) return std::make_unique<BandAir>(std::move(stations), config.seed);
  AudioBand band;
  band.fading = options.contest_settings.fading;
  // We sit midway in the contest's range, 15 dB for 10 to 20, and the neighbour at its top.
  band.our_snr_db = (options.contest_settings.snr_low_db + options.contest_settings.snr_high_db) / 2;
  band.neighbour = options.neighbour;
  band.neighbour_snr_db = options.contest_settings.snr_high_db;
  return std::make_unique<AudioBandAir>(std::move(stations), band, config.seed);
}

}  // namespace

Simulator::Simulator(const Config& config) : FrontEnd(config, std::make_unique<BandAir>(config.seed)) {}

Simulator::Simulator(const Config& config, const SimOptions& options, Truth truth)
    : FrontEnd(config, make_air(config, options, std::move(truth))) {}

}  // namespace tnc
