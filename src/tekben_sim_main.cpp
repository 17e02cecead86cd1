// tekben-sim: the program headless on the virtual clock, driven by a script.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "control/tekben.h"
#include "wiring/scenario.h"

namespace {

const char kUsage[] =
    "Usage: tekben-sim [--dir DIR] [--start \"YYYY-MM-DD HH:MM:SS\"] [--clock-family 8|10]\n"
    "                  [--tnc-bytes FILE] [--trace FILE] [--screen FILE] [--screen-attributes FILE]\n"
    "                  SCRIPT -- CALL [FILE [SPEED]]\n"
    "Runs TEKBEN headless on a virtual clock, driven by SCRIPT (one command a line):\n"
    "  wait SECONDS, key TEXT, fkey N, rx TEXT, cts on|off, screen, expect-exit SECONDS\n"
    "TEXT escapes: \\r \\n \\t \\e \\\\ \\xHH.  Exit status: the program's; 3 when the\n"
    "script failed (bad command, or the program did not end).\n";

}  // namespace

int main(int argc, char** argv) {
  host::ScenarioOptions options;
  std::string tnc_bytes, trace, screen, attributes, script_path;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--dir" && has_value) {
      options.directory = argv[++i];
    } else if (arg == "--start" && has_value) {
      if (!host::parse_local_time(argv[++i], &options.start)) {
        std::fprintf(stderr, "tekben-sim: bad --start %s (want \"YYYY-MM-DD HH:MM:SS\")\n", argv[i]);
        return host::kScriptFailed;
      }
    } else if (arg == "--clock-family" && has_value) {
      const std::string family = argv[++i];
      if (family != "8" && family != "10") {
        std::fprintf(stderr, "tekben-sim: --clock-family takes 8 or 10\n");
        return host::kScriptFailed;
      }
      options.clock_8mhz_family = family == "8";
    } else if (arg == "--tnc-bytes" && has_value) {
      tnc_bytes = argv[++i];
    } else if (arg == "--trace" && has_value) {
      trace = argv[++i];
    } else if (arg == "--screen" && has_value) {
      screen = argv[++i];
    } else if (arg == "--screen-attributes" && has_value) {
      attributes = argv[++i];
    } else if (arg[0] != '-' && script_path.empty()) {
      script_path = arg;
    } else {
      std::fprintf(stderr, "tekben-sim: unexpected %s\n%s", arg.c_str(), kUsage);
      return host::kScriptFailed;
    }
  }
  if (script_path.empty() || i >= argc) {
    std::fputs(kUsage, stderr);
    return host::kScriptFailed;
  }
  std::ifstream in(script_path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "tekben-sim: cannot read %s\n", script_path.c_str());
    return host::kScriptFailed;
  }
  const std::vector<std::string> program_args(argv + i + 1, argv + argc);

  // Each result file is written as the run goes, so a long run keeps
  // nothing in memory.
  auto open = [](const std::string& path) -> FILE* {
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
  if (trace_file) output.trace = [trace_file](const std::string& line) { std::fputs(line.c_str(), trace_file); };
  if (tnc_file) output.tnc_byte = [tnc_file](uint8_t byte) { std::fputc(byte, tnc_file); };
  if (screen_file) output.screen = [screen_file](const std::string& shot) { std::fputs(shot.c_str(), screen_file); };
  if (attributes_file)
    output.screen_attributes = [attributes_file](const std::string& shot) { std::fputs(shot.c_str(), attributes_file); };

  const host::ScenarioResult result = host::run_scenario(options, in, program_args,
                                                         tekben_main, program_reset, &output);
  if (!result.error.empty()) std::fprintf(stderr, "tekben-sim: %s\n", result.error.c_str());
  bool written = true;
  for (FILE* file : {tnc_file, trace_file, screen_file, attributes_file})
    if (file && std::fclose(file) != 0) written = false;
  if (!written) {
    std::fprintf(stderr, "tekben-sim: cannot write the result files\n");
    return host::kScriptFailed;
  }
  return result.status;
}
