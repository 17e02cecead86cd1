// The real tekben in a real terminal (tmux) ended by a signal during an
// operating period: the log keeps what was received up to the end and gets
// its STOP banner, the terminal modes are as before, the status is 128 + n,
// and the run's notices follow on stderr.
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

class ExitSignalTest : public ::testing::TestWithParam<Ending> {
 protected:
  void SetUp() override {
    const std::string why = TmuxPane::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(std::system(("cp " EXAMPLES_DIR "/CONTEST.RTY " + pane.dir()).c_str()), 0);
    ASSERT_EQ(std::system(("printf 'MYCALL JA1ABC\\r\\n' > " + pane.dir() + "/tnc231.cfg").c_str()), 0);
    // The inner shell writes its pid and becomes tekben, so the pid is tekben's.
    std::ofstream(pane.dir() + "/run.sh")
        << "stty -a > before\n"
           "sh -c 'echo $$ > pid; exec " TEKBEN_BIN " --no-sound --port pty ja1abc contest.rty 0'\n"
           "echo $? > rc\nstty -a > after\necho TEKBEN-ENDED\nexec sleep 600\n";
    pane.start(80, 26, "cd " + pane.dir() + " && sh run.sh");
  }
  void TearDown() override {
    if (slave_ >= 0) close(slave_);
  }

  std::string wait_for_match(const std::regex& pattern) {
    std::smatch match;
    for (int i = 0; i < 400; ++i) {
      const std::string screen = pane.capture();
      if (std::regex_search(screen, match, pattern)) return match[1];
      usleep(50'000);
    }
    ADD_FAILURE() << "never shown\n" << pane.capture();
    return {};
  }

  // From the menu into receive mode, with the TNC's side of the line open.
  void start_period() {
    const std::string path = wait_for_match(std::regex("TNC line on (/dev/pts/[0-9]+)"));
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

  std::string log() {
    const std::string name = TmuxPane::run("cd " + pane.dir() + " && ls *.log");
    EXPECT_EQ(name.size(), 11u) << name;
    return name.size() == 11 ? pane.file(name.substr(0, 10)) : std::string();
  }

  void expect_ended(int status) {
    ASSERT_TRUE(pane.wait_for("TEKBEN-ENDED", 20));
    EXPECT_EQ(pane.file("rc"), std::to_string(status) + "\n");
    EXPECT_FALSE(pane.file("before").empty());
    EXPECT_EQ(pane.file("before"), pane.file("after"));  // stty -a: every mode as it was
    const std::string shown = pane.capture();
    EXPECT_EQ(shown.find("TEKBEN-9801"), std::string::npos) << shown;  // the full screen is gone
    // The notices of the run, after the terminal came back.
    EXPECT_TRUE(std::regex_search(shown, std::regex("tekben: [0-9:]{8} TNC line on /dev/pts/"))) << shown;
  }

  TmuxPane pane;
  int slave_ = -1;
};

TEST_P(ExitSignalTest, TheLogKeepsEverythingAndClosesWithItsBanner) {
  start_period();
  // Less than the log writer's block: held in its buffer until the end.
  const std::string last = std::string("LAST WORDS BEFORE SIG") + GetParam().name;
  ASSERT_TRUE(receive(last));
  send_signal(GetParam().number);
  expect_ended(128 + GetParam().number);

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

INSTANTIATE_TEST_SUITE_P(EveryEnd, ExitSignalTest,
                         ::testing::Values(Ending{"TERM", SIGTERM}, Ending{"HUP", SIGHUP},
                                           Ending{"QUIT", SIGQUIT}, Ending{"XCPU", SIGXCPU},
                                           Ending{"XFSZ", SIGXFSZ}, Ending{"ILL", SIGILL},
                                           Ending{"TRAP", SIGTRAP}, Ending{"BUS", SIGBUS},
                                           Ending{"FPE", SIGFPE}, Ending{"SYS", SIGSYS},
                                           Ending{"SEGV", SIGSEGV}, Ending{"ABRT", SIGABRT}),
                         [](const auto& info) { return std::string(info.param.name); });

// At the menu, before any period, an interrupt ends the run as DOS's break
// does; in a period the program takes it as its own break and goes on.
TEST_F(ExitSignalTest, AnInterruptAtTheFirstMenuEndsTheRun) {
  ASSERT_TRUE(pane.wait_for("select no :"));
  send_signal(SIGINT);
  expect_ended(128 + SIGINT);
  EXPECT_EQ(log(), "");  // opened, nothing written
}

}  // namespace
