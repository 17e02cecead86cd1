// Runs a shell command line as a user would, and what came of it: the exit
// status and everything written to standard output and standard error.
#pragma once
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_dir.h"

namespace test_support {

struct Outcome {
  int status;  // -1 when it did not exit (a signal)
  std::string out, err;
};

// `line` runs in a directory of its own with no terminal on standard input.
inline Outcome run_command(const std::string& line) {
  const TempDir scratch;
  const std::string out = (scratch.path() / "out").string(), err = (scratch.path() / "err").string();
  const int raw = std::system(("(" + line + ") </dev/null >'" + out + "' 2>'" + err + "'").c_str());
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read(out), read(err)};
}

}  // namespace test_support
