// Scenario runs: the program headless on the virtual clock, driven by a
// script of keys, TNC text and waits, with what the TNC received, a trace of
// the line and the beeper, and screen snapshots as the results.  This is the
// machinery of `tekben-sim` and of the scenario tests.
//
// Script: one command a line; '#' starts a comment line; TEXT is the rest of
// the line after the command word and one space, with the escapes \r \n \t
// \e \\ and \xHH.
//   wait SECONDS        let that much virtual time pass
//   key TEXT            TEXT into the keyboard buffer, all at once
//   fkey N              function key N (1-10, 11-20 for SHIFT+F1-F10)
//   rx TEXT             the TNC sends TEXT, paced at the line's byte rate
//   cts on | cts off    the TNC asserts or withholds CTS
//   screen              a snapshot of the screen (after the end: the last one),
//                       its text and its attributes
//   expect-exit SECONDS wait up to that long for the program to end
// Trace lines: the line's events, "beep on|off", "notice TEXT", and with the
// logbook "status TEXT" for its count and the rig.
// After the last command the program has 600 virtual seconds to end (at
// most up to the run's time limit).
//
// With a port ("sim", "sim:contest,audio,...": the simulated band, see
// line_factory.h) the program works the built-in TNC on the virtual clock
// instead of the scripted one: rx and cts are then not in the script, the
// trace has what the TNC puts on the air and hears ("12.345 air RX ..."),
// and a contest's truth and summary notices come as they do in tekben.
#pragma once
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/clock.h"
#include "platform/pc98/machine.h"
#include "wiring/logbook.h"

namespace host {

using ProgramEntry = pc98::ProgramEntry;

struct ScenarioOptions {
  std::string directory = ".";
  LocalTime start{1989, 3, 15, 3, 9, 30, 0, 0};
  bool clock_8mhz_family = false;
  // No run goes on past this much virtual time: it fails as a program that
  // did not end.
  int64_t time_limit = kNever;
  std::string port;  // empty: the scripted TNC
  // The logbook of a live run (wiring/logbook.h); its count and the rig
  // are traced as "status" lines.
  std::optional<LogbookOptions> logbook;
};

struct ScenarioResult {
  // The program's exit status (kStatusLogIncomplete for an end with 0 whose
  // log lost text), or 3 when the script failed.
  int status = 0;
  std::string error;     // why the script failed
  std::string log_loss;  // what the log lost, for the user; empty: nothing
  // Without a ScenarioOutput:
  std::string tnc_bytes; // every byte the TNC received
  std::string trace;     // SECONDS.mmm KIND VALUE lines
  std::string screens;   // snapshots, each followed by a line of 80 '='
  std::string attributes;  // the same snapshots' colours and attributes (snapshot_attributes)
};

constexpr int kScriptFailed = 3;

// Where a run's results go as they happen; an empty function drops them.
struct ScenarioOutput {
  std::function<void(const std::string&)> trace;  // one line, with its line end
  std::function<void(uint8_t)> tnc_byte;
  std::function<void(const std::string&)> screen;  // one snapshot with its '=' line
  // The same snapshot's colours and attributes, one character a cell
  // (pc98::snapshot_attributes), with its '=' line.
  std::function<void(const std::string&)> screen_attributes;
};

// Runs `script`; a script that does not parse fails before the program
// starts.  A script stream is read twice, to check it and then as virtual
// time reaches each command, so a day's script costs no more memory than an
// hour's (a stream that cannot seek, a pipe, is kept in memory instead).
// Without `output` the results are kept in the result's strings.
ScenarioResult run_scenario(const ScenarioOptions& options, std::istream& script,
                            const std::vector<std::string>& program_args, ProgramEntry entry,
                            void (*reset)(), const ScenarioOutput* output = nullptr);
ScenarioResult run_scenario(const ScenarioOptions& options, const std::string& script,
                            const std::vector<std::string>& program_args, ProgramEntry entry,
                            void (*reset)(), const ScenarioOutput* output = nullptr);

// Decodes the escapes of a script TEXT; false on a malformed escape.
bool decode_script_text(const std::string& text, std::string* bytes);

}  // namespace host
