// The TNC simulator's side of the line: any bytes from the terminal
// (command-mode lines, converse text, ^C ^T ^D ^R) at the line's byte time,
// then two minutes for the air, taking everything it sends and records.
// The first byte picks the band's seed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tnc/simulator.h"

namespace {

void take_all(tnc::Simulator& sim, int64_t now, const tnc::Config& config) {
  uint8_t byte;
  while (sim.to_terminal(now, &byte)) {
  }
  tnc::AirEvent event;
  while (sim.take_air_event(&event)) tnc::Simulator::format_event(event);
  if (sim.buffered() > config.buffer_size) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  tnc::Config config;
  config.seed = data[0];
  tnc::Simulator sim(config);
  int64_t now = 0;
  for (size_t i = 1; i < size; ++i) {
    sim.from_terminal(now, data[i]);
    sim.cts(now);
    now += config.byte_ns;
    take_all(sim, now, config);
  }
  // The air's own time, event by event, as the simulator's host program
  // waits for them: an event due at once after advance() would spin it.
  const int64_t end = now + 120'000'000'000;
  for (;;) {
    const int64_t next = sim.next_event(now);
    if (next == tnc::kNever || next > end) break;
    if (next <= now) std::abort();
    now = next;
    take_all(sim, now, config);
  }
  return 0;
}
