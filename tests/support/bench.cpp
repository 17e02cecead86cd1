/*
 * Builds a simulated machine around scripted devices and a temporary directory, and runs the
 * program on it. The constructor turns the start text into the virtual clock's time first, then
 * hands the clock and the other devices to the machine, through which the run and screen methods
 * work. The file methods go straight to the directory on the host.
 */
#include "support/bench.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "control/tekben.h"
#include "platform/pc98/screen_snapshot.h"

namespace test_support {
namespace {

host::LocalTime parse_start(const char* start) {
  host::LocalTime t{};
  // ADD_FAILURE records the error without returning, so the bench is still built.
  if (!host::parse_local_time(start, &t)) ADD_FAILURE() << "bad start time " << start;
  return t;
}

}  // namespace

Bench::Bench(const char* start, bool clock_8mhz_family, std::optional<DosDiskFree> disk_free)
    : clock(parse_start(start)) {
  if (dir.empty()) ADD_FAILURE() << "cannot make a temporary directory";
  pc98::MachineConfig config;
  config.directory = dir.string();
  config.clock_8mhz_family = clock_8mhz_family;
  config.disk_free = disk_free;
  machine = std::make_unique<pc98::Machine>(
      config, pc98::HostDevices{clock, line, keys, display, beeper});
}

Bench::~Bench() { machine.reset(); }

void Bench::write_file(const std::string& name, const std::string& content) { temp_.write(name, content); }

std::string Bench::read_file(const std::string& name) const {
  std::ifstream in(dir / name, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

bool Bench::file_exists(const std::string& name) const { return std::filesystem::exists(dir / name); }

int Bench::run(const std::vector<std::string>& args) {
  return machine->run_program(tekben_main, program_reset, args);
}

std::string Bench::screen_text() const { return pc98::snapshot_text(machine->screen()); }
std::string Bench::screen_attributes() const { return pc98::snapshot_attributes(machine->screen()); }

std::string Bench::row(int vram_row) const {
  std::istringstream lines(screen_text());
  std::string line;
  for (int i = 0; i <= vram_row && std::getline(lines, line); ++i) {
  }
  return line;
}

}  // namespace test_support
