// Daily logs as the program itself writes them: TEKBEN run headless on the
// virtual clock by a scenario of keys, TNC text and waits, and the log it
// leaves read back.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "control/tekben.h"
#include "support/temp_dir.h"
#include "wiring/scenario.h"

namespace test_support {

// One session, written as a script: the operating period is opened with
// the default message file and closed at the end.
class Session {
 public:
  Session& wait(int seconds) {
    script_ += "wait " + std::to_string(seconds) + "\n";
    return *this;
  }
  // The TNC sends a station's text; time for it to arrive (about 100
  // characters a second) and a pause.
  Session& rx(const std::string& text) {
    script_ += "rx " + text + "\n";
    return wait(static_cast<int>(text.size()) / 90 + 3);
  }
  // Only `seconds` of it before what comes next.
  Session& rx_for(const std::string& text, int seconds) {
    script_ += "rx " + text + "\n";
    return wait(seconds);
  }
  Session& key(const std::string& text) {
    script_ += "key " + text + "\n";
    return *this;
  }
  Session& fkey(int n) {
    script_ += "fkey " + std::to_string(n) + "\n";
    return *this;
  }
  // One over: '^', the keys, the end mark, and time to send it.
  Session& over(const std::string& keys) {
    key("^").wait(2).key(keys + "\\\\");
    return wait(static_cast<int>(keys.size()) / 60 + 4);
  }
  std::string script() const {
    return "wait 15\nkey \\r\nwait 5\n" + script_ + "key \\e\nwait 2\nkey x\\r\nexpect-exit 30\n";
  }

 private:
  std::string script_;
};

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `session` for CALL with the message file `rty` of examples/ (and its
// tnc231.cfg) from the local time `start`; returns the day's log.
inline std::string session_log(const Session& session, const std::string& rty,
                               const host::LocalTime& start, const std::string& call = "JA1ABC") {
  const TempDir dir;
  std::filesystem::copy_file(std::filesystem::path(EXAMPLES_DIR) / rty, dir.path() / rty);
  std::filesystem::copy_file(std::filesystem::path(EXAMPLES_DIR) / "tnc231.cfg",
                             dir.path() / "tnc231.cfg");
  host::ScenarioOptions options;
  options.directory = dir.string();
  options.start = start;
  const host::ScenarioResult result =
      host::run_scenario(options, session.script(), {call, rty, "0"}, tekben_main, program_reset);
  EXPECT_EQ(result.status, 0) << result.error;
  char name[16];
  std::snprintf(name, sizeof name, "%02d%02d%02d.log", start.year % 100, start.month, start.day);
  return read_bytes(dir.path() / name);
}

// The README's first QSO on the simulated band, keys as the README gives
// them: Return, Ctrl-A and Return for his call, Ctrl-U for serial 001, '^',
// F1, "de ja1abc 599 ", F10, the backslash; then the station's answer.
inline Session readme_first_qso() {
  return Session()
      .rx("CQ CQ CQ DE JH1XYZ JH1XYZ JH1XYZ\\rCQ CQ CQ DE JH1XYZ JH1XYZ JH1XYZ\\rPSE K\\r")
      .key("\\x01").wait(1).key("\\r").wait(1).key("\\x15").wait(1)
      .key("^").wait(2).fkey(1).key("de ja1abc 599 ").fkey(10).key("\\\\").wait(15)
      .rx("JA1ABC DE JH1XYZ\\rTNX UR 599 599 NR 042 042\\rJA1ABC DE JH1XYZ K\\r");
}

// The time text ("Wed Mar 15 09:30:36 1989") of the TX MODE banner above
// the first line that holds `text`; empty when there is none.
inline std::string tx_banner_time_text(const std::string& log, const std::string& text) {
  const size_t line = log.find(text);
  const size_t banner = line == std::string::npos ? line : log.rfind("*--- TX MODE", line);
  return banner == std::string::npos ? "" : log.substr(banner + 48, 24);
}

// 15 March 1989, a Wednesday, local time.
inline host::LocalTime local(int hour, int minute, int second, int day = 15) {
  return {1989, 3, day, (3 + day - 15) % 7, hour, minute, second, 0};
}

}  // namespace test_support
