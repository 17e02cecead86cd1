// A practice contest run through the scenario runner on the simulated band:
// a scripted operator calls CQ, takes the last call heard onto F1 and
// sends the report and serial; the band's truth scores what the log holds.
#include "wiring/practice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "control/tekben.h"
#include "qsolog/scenario_logs.h"
#include "wiring/scenario.h"
#include "wiring/station_files.h"

namespace {

// `cycles` of: CQ, Ctrl-A and Return for the call, F1, our report, F10,
// the end mark, Ctrl-U; then TU and the end of the run.
std::string run_operator(int cycles) {
  std::string s = "wait 15\nkey 0\\r\nwait 10\n";
  for (int i = 0; i < cycles; ++i)
    s += "key ^\nwait 1\nkey \\x01\\\\\nwait 13\nkey \\x01\nwait 1\nkey \\r\nwait 1\nkey ^\nwait 1\n"
         "fkey 1\nkey de jr1qrp 599 \nfkey 10\nkey \\\\\nwait 15\nkey \\x15\nwait 1\n";
  return s + "key ^\nwait 1\nkey tu de jr1qrp\\\\\nwait 8\nkey \\e\nwait 2\nkey x\\r\nexpect-exit 30\n";
}

struct Practice {
  host::ScenarioResult result;
  std::string log, truth;
};

Practice practice(const std::string& port, const std::string& script) {
  const test_support::TempDir dir;
  std::vector<std::string> written;
  std::string error;
  EXPECT_TRUE(host::write_example_set(dir.string(), "JR1QRP", &written, &error)) << error;
  host::ScenarioOptions options;
  options.directory = dir.string();
  options.start = {2026, 12, 21, 1, 9, 0, 0, 0};
  options.port = port;
  Practice p;
  p.result = host::run_scenario(options, script, {"JR1QRP", "CONTEST.RTY", "0"}, tekben_main, program_reset);
  p.log = test_support::read_bytes(dir.path() / "261221.log");
  p.truth = test_support::read_bytes(dir.path() / "261221.truth");
  return p;
}

TEST(Practice, AScriptedOperatorOnTheContestBandIsScoredAtTheEnd) {
  const Practice p = practice("sim:contest,seed=3,rate=4,minutes=5", run_operator(12));
  ASSERT_EQ(p.result.status, 0) << p.result.error;
  EXPECT_NE(p.result.trace.find(" notice built-in TNC simulator, contest band, seed 3, truth in 261221.truth\n"),
            std::string::npos);
  EXPECT_NE(p.result.trace.find(" air RX DE "), std::string::npos) << "callers heard";
  EXPECT_NE(p.truth.find("\"kind\":\"log\""), std::string::npos);
  // Once when the five minutes are over (the run goes on to about seven),
  // once more at the end.
  const size_t first = p.result.trace.find(" notice practice contest: ");
  ASSERT_NE(first, std::string::npos) << p.result.trace;
  const double first_at = std::atof(p.result.trace.substr(p.result.trace.rfind('\n', first) + 1).c_str());
  EXPECT_GE(first_at, 300);
  EXPECT_LT(first_at, 330);
  const size_t summary = p.result.trace.find(" notice practice contest: ", first + 1);
  ASSERT_NE(summary, std::string::npos) << p.result.trace;
  const std::string line = p.result.trace.substr(summary, p.result.trace.find('\n', summary) - summary);
  int claimed = 0, valid = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), " notice practice contest: %d QSOs claimed, %d valid", &claimed, &valid), 2)
      << line;
  EXPECT_GE(claimed, 3) << line;
  EXPECT_EQ(valid, claimed) << line << "\n" << p.log;
  EXPECT_NE(p.result.trace.find(" notice the whole report: tekben-log --check 261221.truth\n"), std::string::npos);
}

TEST(Practice, TheAudioBandGivesTheSameLogForTheSameSeedAndKeys) {
  const std::string script = run_operator(6);
  const Practice first = practice("sim:contest,audio,seed=5,snr=6,fading=on,rate=3", script);
  const Practice second = practice("sim:contest,audio,seed=5,snr=6,fading=on,rate=3", script);
  ASSERT_EQ(first.result.status, 0) << first.result.error;
  EXPECT_NE(first.result.trace.find(" air RX "), std::string::npos) << "the demodulator copied something";
  EXPECT_GT(first.log.size(), 1000u);
  EXPECT_EQ(first.log, second.log);
  EXPECT_EQ(first.truth, second.truth);
  EXPECT_EQ(first.result.trace, second.result.trace);
  const Practice other = practice("sim:contest,audio,seed=6,snr=6,fading=on,rate=3", script);
  EXPECT_NE(first.log, other.log);
}

TEST(Practice, TheSimulatedBandTakesNoScriptedTncText) {
  const Practice p = practice("sim", "wait 1\nrx CQ\n");
  EXPECT_EQ(p.result.status, host::kScriptFailed);
  EXPECT_EQ(p.result.error, "script line 2: rx needs the scripted TNC, not the simulated band");
}

}  // namespace
