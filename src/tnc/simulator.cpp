#include "tnc/simulator.h"

#include "tnc/band_air.h"

namespace tnc {

Simulator::Simulator(const Config& config)
    : FrontEnd(config, std::make_unique<BandAir>(config.seed)) {}

}  // namespace tnc
