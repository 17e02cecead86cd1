// The manner every TEKBEN program shares on its command line:
//   PROGRAM --help      the usage on standard output, status 0
//   PROGRAM --version   "PROGRAM VERSION" on standard output, status 0
//   a usage error       "PROGRAM: what was wrong" and "Try 'PROGRAM --help'."
//                       on standard error, status 2
// On the standard library alone, so that every tool can link it without
// taking in any other part of the system.
#pragma once
#include <string>

namespace cli {

constexpr int kStatusUsage = 2;

// The version of the whole system, the same for every program.
const char* version();

// Each returns the status the program ends with.
int usage_error(const char* program, const std::string& what);
int show_help(const char* text);
int show_version(const char* program);

}  // namespace cli
