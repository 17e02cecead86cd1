// A test bench: the whole machine on the virtual clock with scripted keys, a
// scripted TNC line, the headless screen, the beeper recorder and a fresh
// temporary directory as the program's current directory.
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/beeper.h"
#include "platform/host/clock.h"
#include "platform/host/display.h"
#include "platform/host/script_keys.h"
#include "platform/host/script_line.h"
#include "platform/pc98/machine.h"
#include "support/temp_dir.h"

namespace test_support {

class Bench {
  // First, so that the directory outlives the machine that works in it.
  TempDir temp_;

 public:
  explicit Bench(const char* start = "1989-03-15 09:30:00", bool clock_8mhz_family = false,
                 std::optional<DosDiskFree> disk_free = DosDiskFree{1000000, 1000000, 8, 512});
  ~Bench();

  // Writes a file into the program's directory.
  void write_file(const std::string& name, const std::string& content);
  std::string read_file(const std::string& name) const;
  bool file_exists(const std::string& name) const;

  // Runs the program's entry with these arguments (argv[0] is added); the
  // exit status of its end, normal or through dos_exit().
  int run(const std::vector<std::string>& args);

  // Runs `body` on the machine and returns the status it ended with, or -1
  // when it returned normally.
  template <typename Body>
  int on_machine(Body body) {
    try {
      body();
      return -1;
    } catch (const pc98::ProgramExit& end) {
      return end.status;
    }
  }

  std::string screen_text() const;        // 25 lines of UTF-8
  std::string screen_attributes() const;  // 25 lines of attribute codes
  std::string row(int vram_row) const;    // one line of screen_text()

  int64_t seconds(double s) const { return static_cast<int64_t>(s * 1e9); }

  const std::filesystem::path& dir = temp_.path();
  host::VirtualClock clock;
  host::ScriptLine line;
  host::ScriptKeys keys;
  host::HeadlessDisplay display;
  host::RecorderBeeper beeper;
  std::unique_ptr<pc98::Machine> machine;
};

}  // namespace test_support
