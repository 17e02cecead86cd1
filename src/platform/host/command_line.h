// The host command line of `tekben`:
//   tekben [OPTIONS] CALL [FILE [SPEED]]
// Options come before CALL (a call sign never begins with '-'); everything
// from CALL on is the program's own command line.
#pragma once
#include <string>
#include <vector>

namespace host {

struct CommandLine {
  std::string port;          // empty: the default line
  int clock_family = 10;     // 8 or 10 (MHz family of the 8253's clock)
  bool sound = true;
  bool help = false;
  bool version = false;
  std::vector<std::string> program_args;  // CALL [FILE [SPEED]] ...
};

// Parses argv; on a bad option returns false with a message in `error`.
// `environment_port` (TEKBEN_PORT) is the default for --port.
bool parse_command_line(int argc, const char* const* argv, const char* environment_port,
                        CommandLine* result, std::string* error);

const char* usage_text();

}  // namespace host
