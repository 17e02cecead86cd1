// The link on the bench: the program's tables at their start values, the
// timer and the port opened as an operating period opens them, and readings
// of what the TNC got, the VRAM cells and the log.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/tekben.h"
#include "link/link.h"
#include "link/log.h"
#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/vram.h"
#include "support/bench.h"

namespace test_support {

constexpr int64_t kTick = 10'000'000;  // ns

inline int64_t machine_now() { return pc98::Machine::current().now(); }

// Lets the machine run for `ns` of virtual time, interrupts going on.
inline void run_for(int64_t ns) { cpu_count_delay(static_cast<uint32_t>(ns / kCountNanoseconds)); }

// Waits until `done` holds, one event at a time (the tick keeps coming).
template <typename Done>
void run_until(Done done) {
  while (!done()) cpu_idle();
}

inline void open_link() {
  timer_install();
  set_baud_rate();
  serial_open();
}

// The bytes the TNC received, and when each was sent.
inline std::string tnc_got(const Bench& bench) { return bench.line.sent(); }
inline std::vector<int64_t> tx_times(const Bench& bench) {
  std::vector<int64_t> times;
  for (const auto& event : bench.line.events())
    if (event.kind == host::ScriptLine::Event::Kind::kTx) times.push_back(event.time);
  return times;
}

// The character bytes of VRAM cells [first, first + count) of a row.
inline std::string vram_chars(int row, int first, int count) {
  std::string chars;
  for (int c = first; c < first + count; ++c) chars += static_cast<char>(text_vram()[row * 160 + 2 * c]);
  return chars;
}

// A log attached as the program attaches it; logged() flushes and reads it.
struct TestLog {
  Bench& bench;
  FILE* file = nullptr;
  explicit TestLog(Bench& b) : bench(b) {
    file = dos_fopen("TEST.LOG", "ab");
    log_attach(dos_fileno(file));
  }
  std::string logged() {
    log_flush();
    return bench.read_file("TEST.LOG");
  }
  ~TestLog() {
    log_attach(0);
    std::fclose(file);
  }
};

// A fresh bench with the program's tables reset.
class LinkBench : public ::testing::Test {
 protected:
  explicit LinkBench(bool eight_mhz = false) : bench("1989-03-15 09:30:00", eight_mhz) {
    program_reset();
  }
  Bench bench;
};

}  // namespace test_support
