// The program as tekben-sim runs it: from the usage error to a menu round
// trip, deterministic on the virtual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "control/tekben.h"
#include "platform/host/scenario.h"
#include "support/temp_dir.h"

namespace {

class TekbenSimTest : public ::testing::Test {
 protected:
  void SetUp() override { options.directory = dir.string(); }
  void write(const std::string& name, const std::string& text) { dir.write(name, text); }
  host::ScenarioResult run(const std::string& script, const std::vector<std::string>& args) {
    return host::run_scenario(options, script, args, tekben_main, program_reset);
  }
  test_support::TempDir dir;
  host::ScenarioOptions options;
};

TEST_F(TekbenSimTest, UsageErrorEndsWithStatusOneAfterNG) {
  const host::ScenarioResult result = run("expect-exit 10\nscreen\n", {});
  EXPECT_EQ(result.status, 1) << result.error;
  EXPECT_NE(result.screens.find(" USAGE : TEKBEN CALL"), std::string::npos);
  // N (dah dit) and G (dah dah dit): five tones at speed 5.
  size_t tones = 0;
  for (size_t at = result.trace.find("beep on"); at != std::string::npos;
       at = result.trace.find("beep on", at + 1))
    ++tones;
  EXPECT_EQ(tones, 5u) << result.trace;
}

TEST_F(TekbenSimTest, MenuRoundTripIsTheSameEveryTime) {
  write("RAG.RTY", "TITLE\nRagchew set\n");
  const std::string script =
      "wait 15\nscreen\nkey 1\\r\nwait 5\nscreen\nkey \\e\nkey x\\r\nexpect-exit 30\nscreen\n";
  const host::ScenarioResult first = run(script, {"ja1abc", "rag.rty", "0"});
  EXPECT_EQ(first.status, 0) << first.error;
  EXPECT_NE(first.screens.find("[ 1]*      RAG.RTY  Ragchew set"), std::string::npos)
      << first.screens;
  const std::string log = [&] {
    std::ifstream in(std::filesystem::path(options.directory) / "890315.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  EXPECT_NE(log.find("\r\n\r\n*== TEKBEN START  ="), std::string::npos) << log;
  EXPECT_NE(log.find(" TEKBEN STOP   ============================= Wed Mar 15 09:30:"),
            std::string::npos) << log;
  std::filesystem::remove(std::filesystem::path(options.directory) / "890315.log");
  const host::ScenarioResult second = run(script, {"ja1abc", "rag.rty", "0"});
  EXPECT_EQ(first.screens, second.screens);
  EXPECT_EQ(first.trace, second.trace);
}

// A text file sent with Ctrl-F: Linux line ends and DOS line ends give the
// TNC the same lines.
TEST_F(TekbenSimTest, TextFilesWithEitherLineEndGoOutLineByLine) {
  write("RAG.RTY", "TITLE\nRagchew set\n");
  write("unix.txt", "test\n73\n");
  write("dos.txt", "test\r\n73\r\n");
  const std::string script =
      "wait 15\nkey 1\\r\nwait 5\nkey ^\nwait 2\n"
      "key \\x06unix.txt\\r\nwait 1\nkey \\x06dos.txt\\r\nwait 1\nkey \\\\\nwait 20\n"
      "key \\e\nwait 2\nkey x\\r\nexpect-exit 30\n";
  const host::ScenarioResult result = run(script, {"ja1abc", "rag.rty"});
  ASSERT_EQ(result.status, 0) << result.error;
  EXPECT_NE(result.tnc_bytes.find("\x14TEST\r73\rTEST\r73\r\x04\\\\\\"), std::string::npos)
      << result.tnc_bytes;
}

}  // namespace
