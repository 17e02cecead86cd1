// The real tekben in a real terminal (tmux), its log under trouble: ended
// by a signal during an operating period, the log keeps what was received
// up to the end and gets its STOP banner, the terminal modes are as before,
// the status is 128 + n; on a disk without room the operator is told at
// once and the status says the log is incomplete.  The run's notices
// follow on stderr.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>

#include "support/tmux_pane.h"

namespace {

using test_support::TmuxPane;

struct Ending {
  const char* name;
  int number;
};

class RealRunLogTest : public ::testing::Test {
 protected:
  // `setup`: shell commands before tekben starts; `wrapper`: what execs it
  // (a file-size limit, say).
  void start(const std::string& setup = "", const std::string& wrapper = "") {
    const std::string why = TmuxPane::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(std::system(("cp " EXAMPLES_DIR "/CONTEST.RTY " + pane.dir()).c_str()), 0);
    ASSERT_EQ(std::system(("printf 'MYCALL JA1ABC\\r\\n' > " + pane.dir() + "/tnc231.cfg").c_str()), 0);
    // The inner shell writes its pid and becomes tekben, so the pid is tekben's.
    std::ofstream(pane.dir() + "/run.sh")
        << "stty -a > before\n"
           "sh -c 'echo $$ > pid; " + setup + " exec " + wrapper + " " TEKBEN_BIN " --no-sound --port pty ja1abc contest.rty 0'\n"
           "echo $? > rc\nstty -a > after\necho TEKBEN-ENDED\nexec sleep 600\n";
    pane.start(80, 26, "cd " + pane.dir() + " && sh run.sh");
  }
  void TearDown() override {
    if (slave_ >= 0) close(slave_);
  }

  // From the menu into receive mode, with the TNC's side of the line open.
  void start_period() {
    const std::string path = pane.wait_for_match(std::regex("TNC line on (/dev/pts/[0-9]+)"));
    ASSERT_FALSE(path.empty());
    slave_ = open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0) << path;
    ASSERT_TRUE(pane.wait_for("select no :"));
    pane.keys("Enter");
    ASSERT_TRUE(pane.wait_for("MYCALL JA1ABC"));  // tnc231.cfg echoed as it is sent
  }

  // The TNC sends `text` and a CR until the traffic window shows it: what
  // comes before receive mode has begun is not shown (nor logged).
  bool receive(const std::string& text) {
    const std::string line = text + "\r";
    for (int i = 0; i < 40; ++i) {
      if (write(slave_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
      usleep(250'000);
      if (pane.capture().find(text) != std::string::npos) return true;
    }
    ADD_FAILURE() << "never shown: " << text << "\n" << pane.capture();
    return false;
  }

  void send_signal(int number) {
    const std::string pid = pane.file("pid");
    ASSERT_FALSE(pid.empty());
    ASSERT_EQ(kill(std::stoi(pid), number), 0);
  }

  // The pane without its line ends: long lines wrap at the edge.
  std::string joined() {
    std::string text = pane.capture();
    std::erase(text, '\n');
    return text;
  }

  std::string log() {
    const std::string name = TmuxPane::run("cd " + pane.dir() + " && ls *.log");
    EXPECT_EQ(name.size(), 11u) << name;
    return name.size() == 11 ? pane.file(name.substr(0, 10)) : std::string();
  }

  void expect_ended(int status) {
    ASSERT_TRUE(pane.wait_for("TEKBEN-ENDED", 60));
    EXPECT_EQ(pane.file("rc"), std::to_string(status) + "\n");
    EXPECT_FALSE(pane.file("before").empty());
    EXPECT_EQ(pane.file("before"), pane.file("after"));  // stty -a: every mode as it was
    const std::string shown = pane.capture();
    EXPECT_EQ(shown.find("TEKBEN-9801"), std::string::npos) << shown;  // the full screen is gone
    // The notices of the run, after the terminal came back.
    EXPECT_TRUE(std::regex_search(shown, std::regex("tekben: [0-9:]{8} TNC line on /dev/pts/"))) << shown;
  }

  // The log holds `last` between the period's START and the STOP banner
  // that ends the file.
  void expect_closed_after(const std::string& last) {
    const std::string text = log();
    const size_t start = text.find("*== TEKBEN START  ==");
    const size_t words = text.find(last + "\r\n");
    const size_t stop = text.find("*== TEKBEN STOP   ==");
    ASSERT_NE(start, std::string::npos) << text;
    ASSERT_NE(words, std::string::npos) << text;
    ASSERT_NE(stop, std::string::npos) << text;
    EXPECT_LT(start, words);
    EXPECT_LT(words, stop);
    EXPECT_EQ(text.substr(text.size() - 5), "*\r\n\r\n");  // the STOP banner ends the file
  }

  TmuxPane pane;
  int slave_ = -1;
};

class ExitSignalTest : public RealRunLogTest, public ::testing::WithParamInterface<Ending> {
 protected:
  void SetUp() override { start(); }
};

TEST_P(ExitSignalTest, TheLogKeepsEverythingAndClosesWithItsBanner) {
  start_period();
  // Less than the log writer's block: held in its buffer until the end.
  const std::string last = std::string("LAST WORDS BEFORE SIG") + GetParam().name;
  ASSERT_TRUE(receive(last));
  send_signal(GetParam().number);
  expect_ended(128 + GetParam().number);
  expect_closed_after(last);
}

INSTANTIATE_TEST_SUITE_P(EveryEnd, ExitSignalTest,
                         ::testing::Values(Ending{"TERM", SIGTERM}, Ending{"HUP", SIGHUP},
                                           Ending{"QUIT", SIGQUIT}, Ending{"XCPU", SIGXCPU},
                                           Ending{"XFSZ", SIGXFSZ}, Ending{"ILL", SIGILL},
                                           Ending{"TRAP", SIGTRAP}, Ending{"BUS", SIGBUS},
                                           Ending{"FPE", SIGFPE}, Ending{"SYS", SIGSYS},
                                           Ending{"SEGV", SIGSEGV}, Ending{"ABRT", SIGABRT},
                                           // from another terminal: Ctrl-C is a key of the program
                                           Ending{"INT", SIGINT}, Ending{"USR1", SIGUSR1},
                                           Ending{"USR2", SIGUSR2}, Ending{"ALRM", SIGALRM},
                                           Ending{"POLL", SIGPOLL}, Ending{"PROF", SIGPROF},
                                           Ending{"VTALRM", SIGVTALRM}, Ending{"STKFLT", SIGSTKFLT},
                                           Ending{"PWR", SIGPWR}, Ending{"RTMIN", SIGRTMIN},
                                           Ending{"RTMAX", SIGRTMAX}),
                         [](const auto& info) { return std::string(info.param.name); });

// A death that runs nothing of ours (SIGKILL, a power cut) loses at most the
// last second: what was received is in the file while the run goes on.
TEST_F(RealRunLogTest, AKillLosesNothingButTheLastSecond) {
  start();
  start_period();
  const std::string words = "WORDS BEFORE SIGKILL\r\n";
  ASSERT_TRUE(receive("WORDS BEFORE SIGKILL"));
  bool on_disk = false;
  for (int i = 0; i < 40 && !on_disk; ++i) {  // a second, generous for a loaded machine
    on_disk = log().find(words) != std::string::npos;
    if (!on_disk) usleep(250'000);
  }
  EXPECT_TRUE(on_disk) << log();
  send_signal(SIGKILL);
  // The terminal stays as the killed run left it: the shell's rc file tells the end.
  for (int i = 0; i < 240 && pane.file("rc").empty(); ++i) usleep(250'000);
  EXPECT_EQ(pane.file("rc"), std::to_string(128 + SIGKILL) + "\n");
  EXPECT_NE(log().find(words), std::string::npos) << log();
}

// A signal whose default would end the process: the run goes on, and
// Ctrl-C typed there stays a key of the program.
TEST_F(RealRunLogTest, ABrokenPipeAndCtrlCAreNoEnds) {
  start();
  start_period();
  send_signal(SIGPIPE);
  pane.keys("C-c");
  ASSERT_TRUE(receive("STILL HERE AFTER SIGPIPE"));
  send_signal(SIGTERM);
  expect_ended(128 + SIGTERM);
}

// The operator's leave key, which the program never sees, ends the run the
// way a termination signal does: the log kept and closed with its STOP
// banner, the terminal restored; the status is 0, the end asked for.
TEST_F(RealRunLogTest, TheLeaveKeyEndsTheRunAsATerminationSignalDoes) {
  start();
  start_period();
  const std::string last = "LAST WORDS BEFORE THE LEAVE KEY";
  ASSERT_TRUE(receive(last));
  pane.keys("C-] q");
  expect_ended(0);
  expect_closed_after(last);
}

// Ctrl-] h: the period's past traffic over the traffic rows, paged and
// searched, while the program goes on receiving; ESC gives the live screen
// back with what came meanwhile, and the log has all of it.
TEST_F(RealRunLogTest, PastTrafficIsShownWhileTheProgramRunsOn) {
  start();
  start_period();
  ASSERT_TRUE(receive("IN RECEIVE MODE"));
  std::string lines;
  for (int i = 1; i <= 40; ++i) lines += "PAST LINE " + std::to_string(i) + (i == 5 ? " DE JA2XYZ" : "") + "\r";
  ASSERT_EQ(write(slave_, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  ASSERT_TRUE(pane.wait_for("PAST LINE 40", 60));
  pane.keys("C-] h");
  ASSERT_TRUE(pane.wait_for(" PAST TRAFFIC "));
  pane.keys("PPage");
  ASSERT_TRUE(pane.wait_for("\nPAST LINE 3\n"));  // the page before the newest
  pane.keys("Home");
  ASSERT_TRUE(pane.wait_for("\n*== TEKBEN START  ==="));  // the period's first line
  pane.keys("/ja2xyz Enter");
  ASSERT_TRUE(pane.wait_for("PAST LINE 5 DE JA2XYZ"));
  const std::string more = "RECEIVED WHILE VIEWING\r";
  ASSERT_EQ(write(slave_, more.data(), more.size()), static_cast<ssize_t>(more.size()));
  sleep(2);
  EXPECT_EQ(pane.capture().find("RECEIVED WHILE VIEWING"), std::string::npos) << pane.capture();  // moved back
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_for("RECEIVED WHILE VIEWING"));  // the live screen, with what came
  EXPECT_EQ(pane.capture().find(" PAST TRAFFIC "), std::string::npos);
  pane.keys("C-] q");
  expect_ended(0);
  expect_closed_after("RECEIVED WHILE VIEWING");
}

// An interrupt before any period ends the run too (the log opened, nothing
// in it).
TEST_F(RealRunLogTest, AnInterruptAtTheFirstMenuEndsTheRun) {
  start();
  ASSERT_TRUE(pane.wait_for("select no :"));
  send_signal(SIGINT);
  expect_ended(128 + SIGINT);
  EXPECT_EQ(log(), "");  // opened, nothing written
}

// A log that can never grow past 300 bytes (the file-size limit): the write
// fails with EFBIG as on a full disk, whether SIGXFSZ is ignored or not.
class FileSizeLimitTest : public RealRunLogTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FileSizeLimitTest, IsShownAtOnceAndTheStatusSaysTheLogIsIncomplete) {
  start(GetParam(), "prlimit --fsize=300");
  start_period();
  ASSERT_TRUE(receive("THE DISK FILLS UP WHILE THIS LINE IS RECEIVED AND LOGGED"));
  std::string more;
  for (int i = 0; i < 6; ++i) more += "MORE TEXT FOR A LOG THAT HAS NO ROOM LEFT " + std::to_string(i) + "\r";
  more += "THE LAST LINE\r";  // past the log writer's block of 256
  ASSERT_EQ(write(slave_, more.data(), more.size()), static_cast<ssize_t>(more.size()));
  ASSERT_TRUE(pane.wait_for("THE LAST LINE", 60));
  ASSERT_TRUE(pane.wait_for("cannot write "));  // on the status line, while the run goes on
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_for("select no :"));
  pane.keys("x Enter");
  expect_ended(4);
  const std::string shown = joined();
  EXPECT_TRUE(std::regex_search(shown, std::regex("tekben: [0-9:]{8} [0-9]{6}\\.log is incomplete: [0-9]+ bytes "
                                                  "never written \\(File too large\\)")))
      << shown;
  EXPECT_TRUE(std::regex_search(shown, std::regex("tekben: [0-9:]{8} the log is incomplete: [0-9]+ bytes")))
      << shown;
  EXPECT_EQ(log().size(), 300u);
}

INSTANTIATE_TEST_SUITE_P(Xfsz, FileSizeLimitTest, ::testing::Values("trap \"\" XFSZ;", ""),
                         [](const auto& info) { return std::string(*info.param ? "Ignored" : "Caught"); });

}  // namespace
