/*
 * Plays a scenario script against the whole program in one temporary directory that the process
 * keeps for all its runs. Clearing happens at the start of a run, before the caller's files are
 * written, so an input's result does not depend on what an earlier one left. Example files come
 * from a cache that lasts equally long.
 */
#include "program_run.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "control/tekben.h"
#include "support/temp_dir.h"
#include "wiring/scenario.h"

namespace fuzz {
namespace {

test_support::TempDir& directory() {
  static test_support::TempDir dir;
  return dir;
}

}  // namespace

// Doubled backslashes leave the escapes to the script's parser: "key 1\\r\n" reaches it as key 1\r
// and a line end. The waits total 56, plus 10 for the exit.
const char kOperatingPeriod[] =
    "wait 15\n"
    "key 1\\r\n"
    "wait 3\n"
    "rx RYRYRY CQ CQ DE JH1XYZ JH1XYZ K\\r\\n\n"
    "wait 1\n"
    "key \\x01\n"
    "wait 1\n"
    "key \\r\n"
    "key \\x04\\x15\n"
    "key \\x02\n"
    "wait 20\n"
    "key !\n"
    "wait 2\n"
    "key ^\n"
    "wait 1\n"
    "fkey 1\n"
    "fkey 2\n"
    "fkey 3\n"
    "fkey 10\n"
    "fkey 13\n"
    "key |\n"
    "wait 1\n"
    "key 1\n"
    "wait 3\n"
    "key \\x0c\\x14\\x04\n"
    "wait 2\n"
    "key \\\\\n"
    "wait 5\n"
    "key \\e\n"
    "wait 2\n"
    "key x\\r\n"
    "expect-exit 10\n";

const std::string& example_file(const std::string& name) {
  // A map's nodes stay put, so references returned earlier survive later insertions.
  static std::map<std::string, std::string> files;
  auto found = files.find(name);
  if (found == files.end()) {
    std::ifstream in(std::filesystem::path(EXAMPLES_DIR) / name, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    // A file that cannot be opened is cached as empty text.
    found = files.emplace(name, content.str()).first;
  }
  return found->second;
}

int run_program(const Files& files, const std::string& script, const std::vector<std::string>& args,
                int time_limit_seconds) {
  const test_support::TempDir& dir = directory();
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path(), ignored))
    std::filesystem::remove_all(entry.path(), ignored);
  for (const auto& [name, content] : files) dir.write(name, content);

  host::ScenarioOptions options;
  options.directory = dir.string();
  options.time_limit = time_limit_seconds * host::kSecond;
  const host::ScenarioOutput dropped;
  return host::run_scenario(options, script, args, tekben_main, program_reset, &dropped).status;
}

}  // namespace fuzz
