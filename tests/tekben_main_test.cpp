// The tekben executable's own command line, as a shell user meets it: the
// exit status and what goes to standard output and standard error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>

#include "support/temp_dir.h"

namespace {

struct Outcome {
  int status;
  std::string out, err;
};

class TekbenMainTest : public ::testing::Test {
 protected:
  // Runs tekben in the test's directory with `args` (shell words) and no
  // terminal on its standard input.
  Outcome tekben(const std::string& args) {
    const std::string command = "cd '" + dir.string() + "' && " TEKBEN_BIN " " + args +
                                " </dev/null >stdout.txt 2>stderr.txt";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read("stdout.txt"), read("stderr.txt")};
  }
  std::string read(const std::string& name) const {
    std::ifstream in(dir.path() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  test_support::TempDir dir;
};

TEST_F(TekbenMainTest, AnUnknownOptionIsAUsageErrorWithStatusTwo) {
  for (const char* args : {"JA1ABC --bogus", "--portable sim JA1ABC", "JA1ABC C.RTY 5 -x"}) {
    SCOPED_TRACE(args);
    const Outcome run = tekben(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_NE(run.err.find("tekben: unknown option "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Usage: tekben [OPTIONS] CALL [FILE [SPEED]]"), std::string::npos);
  }
}

TEST_F(TekbenMainTest, HelpAndVersionGoToStandardOutput) {
  const Outcome help = tekben("JA1ABC --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Options (anywhere before --):"), std::string::npos) << help.out;
  const Outcome version = tekben("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("tekben ", 0), 0u) << version.out;
}

}  // namespace
