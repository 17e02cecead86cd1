// The tekben executable's own command line, as a shell user meets it: the
// exit status and what goes to standard output and standard error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

#include "platform/host/serial_ports.h"
#include "support/command.h"
#include "support/temp_dir.h"

namespace {

using test_support::Outcome;

class TekbenMainTest : public ::testing::Test {
 protected:
  // Runs tekben in the test's directory with `args` (shell words) and no
  // terminal on its standard input.
  Outcome tekben(const std::string& args) {
    return test_support::run_command("cd '" + dir.string() + "' && " TEKBEN_BIN " " + args);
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
    EXPECT_EQ(run.err.rfind("tekben: unknown option -", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("\nTry 'tekben --help'.\n"), std::string::npos) << run.err;
  }
}

TEST_F(TekbenMainTest, WithoutATerminalItSaysSoAndStartsNothing) {
  const Outcome run = tekben("--port sim JA1ABC CONTEST.RTY");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "tekben: standard input is not a terminal: tekben is a full-screen program and needs a terminal\n"
            "(tekben-sim runs it from a script without one).\n");
  EXPECT_TRUE(run.out.empty()) << run.out;
  // Nothing started: no log was opened.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(entry.path().extension(), ".log") << entry.path();
  // The usage error needs no terminal.
  const Outcome usage = tekben("");
  EXPECT_EQ(usage.status, 1);
  EXPECT_NE(usage.out.find("USAGE : TEKBEN CALL"), std::string::npos) << usage.out;
}

// Without a call sign the program's usage comes first: no line is opened
// (a port that does not exist is no error, the simulator does not start).
TEST_F(TekbenMainTest, WithoutACallSignNothingIsOpenedBeforeTheUsage) {
  for (const char* args : {"--no-sound", "--no-sound --port /nonexistent/ttyUSB0", "--no-sound --port pty"}) {
    SCOPED_TRACE(args);
    const Outcome run = tekben(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "\n USAGE : TEKBEN CALL\n");
    EXPECT_EQ(run.err, "");
  }
}

// Every --ptt is checked, whatever the port, before anything starts.
TEST_F(TekbenMainTest, ABadPttIsAUsageErrorWhateverThePort) {
  const struct {
    const char* args;
    const char* says;
  } cases[] = {
      {"--ptt xyz JA1ABC", "bad PTT \"xyz\""},
      {"--port sim --ptt rts: JA1ABC", "bad PTT \"rts:\""},
      {"--port null --ptt hamlib:IC7300:/dev/ttyUSB0 JA1ABC", "bad Hamlib rig model \"IC7300\""},
      {"--ptt dtr", "bad PTT \"dtr\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome run = tekben(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind(std::string("tekben: --ptt: ") + c.says, 0), 0u) << run.err;
    EXPECT_NE(run.err.find("\nTry 'tekben --help'.\n"), std::string::npos) << run.err;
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

TEST_F(TekbenMainTest, ListShowsThisMachinesSerialPorts) {
  const std::string expected = host::format_serial_ports(host::serial_ports());
  const Outcome tekben_list = tekben("--list");
  EXPECT_EQ(tekben_list.status, 0);
  EXPECT_EQ(tekben_list.out, expected);
  const int raw = std::system(("cd '" + dir.string() + "' && " TEKBEN_TNC " --list >tnc.txt").c_str());
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
  EXPECT_EQ(read("tnc.txt"), expected);
}

TEST_F(TekbenMainTest, InitWritesTheSetForTheCallOnceAndNeverOverwrites) {
  const Outcome first = tekben("--init jh1xyz");
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "tekben: wrote CONTEST.RTY RAGCHEW.RTY tekben.cfg tnc231.cfg\n"
                       "Start with: tekben jh1xyz CONTEST.RTY\n");
  EXPECT_EQ(read("tnc231.cfg").substr(0, 14), "MYCALL JH1XYZ\r");
  const std::string contest = read("CONTEST.RTY");
  const Outcome again = tekben("--init JR2AAA");
  EXPECT_EQ(again.status, 2);
  EXPECT_NE(again.err.find("tekben: not overwriting what is there: "), std::string::npos) << again.err;
  EXPECT_EQ(read("CONTEST.RTY"), contest);
  EXPECT_EQ(tekben("--init 'not a call'").status, 2);
}

// What `cmake --install` (and so the Debian package) puts in place: the
// executables, the man pages, the examples and the README.
TEST_F(TekbenMainTest, InstallPutsTheExamplesUnderShare) {
  const std::string command = "cmake --install '" BUILD_DIR "' --prefix '" + dir.string() +
                              "/usr' >install.txt 2>&1";
  ASSERT_EQ(std::system(("cd '" + dir.string() + "' && " + command).c_str()), 0) << read("install.txt");
  for (const char* name : {"CONTEST.RTY", "RAGCHEW.RTY", "tekben.cfg", "tnc231.cfg"}) {
    SCOPED_TRACE(name);
    std::ifstream example(std::string(EXAMPLES_DIR) + "/" + name, std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(example), {});
    EXPECT_EQ(read(std::string("usr/share/tekben/examples/") + name), text);
  }
  for (const char* page : {"tekben", "tekben-sim", "tekben-tnc", "tekben-modem", "tekben-log"})
    EXPECT_FALSE(read(std::string("usr/share/man/man1/") + page + ".1").empty()) << page;
  EXPECT_FALSE(read("usr/share/doc/tekben/README.md").empty());
}

}  // namespace
