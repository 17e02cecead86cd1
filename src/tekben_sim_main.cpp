// tekben-sim: the program headless on the virtual clock, driven by a script.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "cli/usage.h"
#include "control/tekben.h"
#include "wiring/scenario.h"

namespace {

// Runs the program under test inside a scripted scenario and keeps what it produced. Arguments
// before "--" fill a host::ScenarioOptions and name the script and result files; those after it
// become the program's own arguments. The script stream, the options and a set of output callbacks
// then go to host::run_scenario, along with tekben_main and program_reset. The callbacks write
// straight to the open files, so these are closed only once the run has returned. The exit status
// is the scenario's, unless a result file could not be closed properly.
const char kUsage[] =
    "Usage: tekben-sim [OPTIONS] SCRIPT -- CALL [FILE [SPEED]]\n"
    "Runs TEKBEN headless on a virtual clock, driven by SCRIPT (one command a line):\n"
    "  wait SECONDS, key TEXT, fkey N, rx TEXT, cts on|off, screen, expect-exit SECONDS\n"
    "TEXT escapes: \\r \\n \\t \\e \\\\ \\xHH.\n"
    "\n"
    "Options (before --):\n"
    "  --dir DIR                  the program's current directory (default: this one)\n"
    "  --start \"YYYY-MM-DD HH:MM:SS\"  the local time the run starts at\n"
    "                             (default 1989-03-15 09:30:00)\n"
    "  --clock-family 8|10        the PC-9801's timer clock family (default 10)\n"
    "  --port sim[:SETTINGS]      the built-in TNC on the simulated band instead of\n"
    "                             the scripted TNC (no rx or cts in SCRIPT); a\n"
    "                             practice contest with sim:contest,... as in tekben\n"
    "  --tnc-bytes FILE           write the bytes the program sends the TNC\n"
    "  --trace FILE               write the trace, one line an event\n"
    "  --screen FILE              write the screen snapshots\n"
    "  --screen-attributes FILE   write the snapshots' colours and attributes\n"
    "  --logbook                  follow the day's log as tekben does: his call on\n"
    "                             F1 told new or worked, the count traced as status\n"
    "  --worked LOG               an earlier log for the dupes (implies --logbook)\n"
    "  --rig hamlib:MODEL:DEVICE  read the rig and journal it (implies --logbook)\n"
    "  --help                     show this help and exit\n"
    "  --version                  show the version and exit\n"
    "\n"
    "Exit status: 0 or 1, the program's own (1: its usage, without CALL, or the\n"
    "answer N to the low-disk question); 2 a usage error of tekben-sim; 3 the\n"
    "script failed (a bad command, or the program did not end) or a file could\n"
    "not be read or written; 4 the run ended with 0 but text is missing from\n"
    "the log (the disk was full or a write failed).\n";

constexpr char kProgram[] = "tekben-sim";

}  // namespace

// The command line is checked and the script opened before a result file is created, so a usage
// error or an unreadable script leaves earlier results untouched.
int main(int argc, char** argv) {
  // A write past a file-size limit fails with EFBIG, as on a full disk.
  std::signal(SIGXFSZ, SIG_IGN);
  host::ScenarioOptions options;
  std::string tnc_bytes, trace, screen, attributes, script_path;
  int i = 1;
  // Leaves i on the first "--", or at argc when there is none. With "s.txt -- CALL", i stops at 2
  // and the program's arguments start at argv[3].
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    const std::string arg = argv[i];
    // The value of an option that takes one, or null when it is missing.
    const char* value = nullptr;
    // An option that takes a value must be in this list: its branch below uses value without a
    // null check.
    for (const char* name : {"--dir", "--start", "--clock-family", "--port", "--tnc-bytes", "--trace", "--screen",
                             "--screen-attributes", "--worked", "--rig"}) {
      if (arg != name) continue;
      // The separator is refused as a value, so "--trace -- CALL" is reported as a missing value
      // instead of swallowing the "--".
      if (i + 1 >= argc || std::strcmp(argv[i + 1], "--") == 0)
        return cli::usage_error(kProgram, arg + " needs a value");
      value = argv[++i];
    }
    // Acts as soon as it is met: arguments after it are not looked at, but an error before it
    // wins.
    if (arg == "--help" || arg == "-h") {
      return cli::show_help(kUsage);
    } else if (arg == "--version") {
      return cli::show_version(kProgram);
    } else if (arg == "--dir") {
      options.directory = value;
    } else if (arg == "--port") {
      options.port = value;
      // rfind with position 0 is a prefix test: "sim:contest" passes, "simx" does not.
      if (options.port != "sim" && options.port.rfind("sim:", 0) != 0)
        return cli::usage_error(kProgram, "--port takes sim or sim:SETTINGS: " + options.port);
    } else if (arg == "--start") {
      if (!host::parse_local_time(value, &options.start))
        return cli::usage_error(kProgram, "--start takes \"YYYY-MM-DD HH:MM:SS\": " + std::string(value));
    } else if (arg == "--clock-family") {
      const std::string family = value;
      if (family != "8" && family != "10") return cli::usage_error(kProgram, "--clock-family takes 8 or 10");
      options.clock_8mhz_family = family == "8";
    } else if (arg == "--tnc-bytes") {
      tnc_bytes = value;
    } else if (arg == "--trace") {
      trace = value;
    } else if (arg == "--screen") {
      screen = value;
    } else if (arg == "--screen-attributes") {
      attributes = value;
    } else if (arg == "--logbook") {
      // Created only when absent, since a second emplace would discard what an earlier --worked or
      // --rig stored.
      if (!options.logbook) options.logbook.emplace();
    } else if (arg == "--worked") {
      if (!options.logbook) options.logbook.emplace();
      // Repeated --worked options add up, in order; a repeated --rig replaces the one before.
      options.logbook->worked.emplace_back(value);
    } else if (arg == "--rig") {
      if (!options.logbook) options.logbook.emplace();
      options.logbook->rig = value;
    } else if (arg[0] == '-' && arg.size() > 1) {
      // A lone "-" is not an option: it falls through and is taken as the script's file name.
      return cli::usage_error(kProgram, "unknown option " + arg);
    } else if (script_path.empty()) {
      script_path = arg;
    } else {
      return cli::usage_error(kProgram, "one SCRIPT only, and the program's arguments after --: " + arg);
    }
  }
  if (script_path.empty()) return cli::usage_error(kProgram, "a SCRIPT is needed");
  // Only a missing "--" is an error here. With nothing after it, program_args is empty and the run
  // still goes ahead.
  if (i >= argc) return cli::usage_error(kProgram, "the program's arguments go after --: SCRIPT -- CALL [FILE [SPEED]]");
  std::ifstream in(script_path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "tekben-sim: cannot read %s\n", script_path.c_str());
    return host::kScriptFailed;
  }
  const std::vector<std::string> program_args(argv + i + 1, argv + argc);

  // Each result file is written as the run goes, so a long run keeps
  // nothing in memory.
  auto open = [](const std::string& path) -> FILE* {
    // Null means either not asked for or not opened; the check below tells them apart by the path.
    // "wb" empties an existing file.
    return path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
  };
  FILE* tnc_file = open(tnc_bytes);
  FILE* trace_file = open(trace);
  FILE* screen_file = open(screen);
  FILE* attributes_file = open(attributes);
  if ((!tnc_bytes.empty() && !tnc_file) || (!trace.empty() && !trace_file) ||
      (!screen.empty() && !screen_file) || (!attributes.empty() && !attributes_file)) {
    std::fprintf(stderr, "tekben-sim: cannot write the result files\n");
    return host::kScriptFailed;
  }
  host::ScenarioOutput output;
  // A callback is set only for a file that was asked for; the others stay empty.
  if (trace_file) output.trace = [trace_file](const std::string& line) { std::fputs(line.c_str(), trace_file); };
  if (tnc_file) output.tnc_byte = [tnc_file](uint8_t byte) { std::fputc(byte, tnc_file); };
  if (screen_file) output.screen = [screen_file](const std::string& shot) { std::fputs(shot.c_str(), screen_file); };
  if (attributes_file)
    output.screen_attributes = [attributes_file](const std::string& shot) { std::fputs(shot.c_str(), attributes_file); };

  const host::ScenarioResult result = host::run_scenario(options, in, program_args,
                                                         tekben_main, program_reset, &output);
  if (!result.error.empty()) std::fprintf(stderr, "tekben-sim: %s\n", result.error.c_str());
  if (!result.log_loss.empty()) std::fprintf(stderr, "tekben-sim: %s\n", result.log_loss.c_str());
  bool written = true;
  // fclose flushes what is still buffered, so a full disk may show only here. The loop goes on
  // after a failure, so each open file gets closed.
  for (FILE* file : {tnc_file, trace_file, screen_file, attributes_file})
    if (file && std::fclose(file) != 0) written = false;
  if (!written) {
    std::fprintf(stderr, "tekben-sim: cannot write the result files\n");
    // Replaces the program's own status, even a 0, because the results are incomplete.
    return host::kScriptFailed;
  }
  return result.status;
}
