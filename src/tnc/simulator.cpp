#include "tnc/simulator.h"

#include "tnc/band.h"
#include "tnc/band_air.h"

namespace tnc {
namespace {

std::unique_ptr<Air> make_air(const Config& config, const SimOptions& options, Truth truth) {
  std::unique_ptr<Stations> stations;
  if (options.contest) {
    stations = std::make_unique<ContestBand>(options.contest_settings, config.seed, std::move(truth));
  } else {
    stations = std::make_unique<Band>(config.seed);
  }
  return std::make_unique<BandAir>(std::move(stations), config.seed);
}

}  // namespace

Simulator::Simulator(const Config& config) : FrontEnd(config, std::make_unique<BandAir>(config.seed)) {}

Simulator::Simulator(const Config& config, const SimOptions& options, Truth truth)
    : FrontEnd(config, make_air(config, options, std::move(truth))) {}

}  // namespace tnc
