// The command line, one argument a line: the host's options, then the
// program's own arguments (CALL [FILE [SPEED]]) as the program takes them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/command_line.h"
#include "program_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args{"tekben"};
  const std::string input = fuzz::text_of(data, size);
  for (size_t start = 0; start <= input.size();) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    args.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);

  host::CommandLine command_line;
  std::string error;
  if (!host::parse_command_line(static_cast<int>(args.size()), argv.data(), nullptr, &command_line,
                                &error) ||
      command_line.help || command_line.version)
    return 0;
  // The arguments act at the start (the title, the default messages, the
  // menu's default file, the Morse speed): the title and the menu are enough.
  fuzz::run_program({{"tekben.cfg", fuzz::example_file("tekben.cfg")},
                     {"CONTEST.RTY", fuzz::example_file("CONTEST.RTY")},
                     {"tnc231.cfg", fuzz::example_file("tnc231.cfg")}},
                    "wait 15\nkey x\\r\nexpect-exit 30\n", command_line.program_args, 60);
  return 0;
}
