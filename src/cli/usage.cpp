/*
 * Handles the command-line cases that programs share and returns the exit status: requested text
 * goes to standard output, a mistake to standard error.
 */
#include "cli/usage.h"

#include <cstdio>

namespace cli {

const char* version() { return TEKBEN_VERSION; }

int usage_error(const char* program, const std::string& what) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, what.c_str(), program);
  return kStatusUsage;
}

int show_help(const char* text) {
  std::fputs(text, stdout);
  return 0;
}

int show_version(const char* program) {
  std::printf("%s %s\n", program, version());
  return 0;
}

}  // namespace cli
