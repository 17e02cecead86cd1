// The host command line of `tekben`:
//   tekben [OPTIONS] CALL [FILE [SPEED]]
// Options may stand anywhere before "--"; a word that does not begin with
// '-', or is '-' alone or a minus sign and a digit (a negative SPEED), is one
// of the program's own arguments, which keep their order.  Everything after
// "--" is the program's own.
#pragma once
#include <string>
#include <vector>

namespace host {

struct CommandLine {
  std::string port;          // empty: the default line
  std::string ptt = "none";  // how the sound-card TNC keys the transmitter
  std::string rig;           // hamlib:MODEL:DEVICE, or empty
  std::vector<std::string> worked;  // earlier logs for the dupes
  int clock_family = 10;     // 8 or 10 (MHz family of the 8253's clock)
  bool sound = true;
  bool help = false;
  bool version = false;
  bool list = false;         // list the serial ports and exit
  std::string init_call;     // non-empty: write the example set for this call and exit
  std::vector<std::string> program_args;  // CALL [FILE [SPEED]] ...
  std::vector<std::string> notes;         // worth telling the user before the start
};

// Parses argv; on a bad or unknown option returns false with a message in
// `error`.  `environment_port` (TEKBEN_PORT) is the default for --port.
bool parse_command_line(int argc, const char* const* argv, const char* environment_port,
                        CommandLine* result, std::string* error);

// The whole --help text.
const char* usage_text();

}  // namespace host
