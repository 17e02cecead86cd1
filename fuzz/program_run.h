// What the fuzz targets share: the whole program on a scenario, in a
// directory of its own that each run starts afresh, on the virtual clock and
// with a bounded virtual time.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace fuzz {

using Files = std::vector<std::pair<std::string, std::string>>;

// One operating period as an operator makes it: the menu, text received,
// the automatic CQ, the his-call capture, the function keys, slots and the
// message picker in transmit mode, then back to the menu and out.
extern const char kOperatingPeriod[];

// The example files: tekben.cfg, CONTEST.RTY and tnc231.cfg, read once.
const std::string& example_file(const std::string& name);

// Removes what the last run left in the program's directory, writes
// `files`, and runs the program with `args` as its command line (after
// "TEKBEN") through `script`, for at most `time_limit_seconds` of virtual
// time; the results are dropped.  The exit status.
int run_program(const Files& files, const std::string& script, const std::vector<std::string>& args,
                int time_limit_seconds);

// The input as text, whatever its bytes.
inline std::string text_of(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace fuzz
