// The manner all five programs share on the command line: --help and
// --version on standard output with status 0, and a usage error as two lines
// on standard error with status 2.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/command.h"

namespace {

TEST(Programs, HelpVersionAndABadOptionAlike) {
  const struct {
    const char* name;
    const char* path;
  } programs[] = {
      {"tekben", TEKBEN_BIN},         {"tekben-sim", TEKBEN_SIM}, {"tekben-tnc", TEKBEN_TNC},
      {"tekben-modem", TEKBEN_MODEM}, {"tekben-log", TEKBEN_LOG},
  };
  for (const auto& program : programs) {
    SCOPED_TRACE(program.name);
    const std::string name = program.name, run = std::string("'") + program.path + "'";

    const test_support::Outcome help = test_support::run_command(run + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("Usage: " + name + " ", 0), 0u) << help.out;
    for (const char* says : {"show this help and exit", "show the version and exit", "Exit status: 0"})
      EXPECT_NE(help.out.find(says), std::string::npos) << says << "\n" << help.out;

    const test_support::Outcome version = test_support::run_command(run + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    EXPECT_TRUE(std::regex_match(version.out, std::regex(name + " [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version.out;

    const test_support::Outcome bad = test_support::run_command(run + " --bogus");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, name + ": unknown option --bogus\nTry '" + name + " --help'.\n");
  }
}

}  // namespace
