// The real tekben in a real terminal (tmux, 80 x 25) against tekben-tnc on
// a pty, driven as an operator would: a whole QSO from the menu to the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

#include "support/poll_until.h"
#include "support/tmux_pane.h"

namespace {

using test_support::TmuxPane;

class RealTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = TmuxPane::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(std::system(("cp " EXAMPLES_DIR "/CONTEST.RTY " EXAMPLES_DIR "/tnc231.cfg " + pane.dir())
                              .c_str()),
              0);
  }
  void TearDown() override {
    if (tnc_pid_ > 0) TmuxPane::run("kill " + std::to_string(tnc_pid_) + " 2>/dev/null");
    if (tnc_ != nullptr) pclose(tnc_);
  }

  // Starts tekben-tnc on a pty and returns the pty's path.
  std::string start_tnc() {
    const std::string command = "cd " + pane.dir() + " && exec " TEKBEN_TNC
                                " --seed 7 --air air.txt & echo pid $!; wait";
    tnc_ = popen(command.c_str(), "r");
    char line[256];
    std::string path;
    while (path.empty() && fgets(line, sizeof line, tnc_)) {
      int pid;
      char found[200];
      if (std::sscanf(line, "pid %d", &pid) == 1) tnc_pid_ = pid;
      if (std::sscanf(line, "tekben-tnc: TNC on %199s", found) == 1) path = found;
    }
    return path;
  }

  // Waits until the air report holds `text`.
  bool on_air(const std::string& text) {
    if (test_support::poll_until(60, [&] { return pane.file("air.txt").find(text) != std::string::npos; }))
      return true;
    ADD_FAILURE() << "never on the air: " << text << "\n" << pane.file("air.txt");
    return false;
  }

  TmuxPane pane;
  FILE* tnc_ = nullptr;
  int tnc_pid_ = 0;
};

// A terminal that cannot show the screen: a type terminfo does not know, or
// one that cannot move the cursor (dumb; a type of our own with no cup).
TEST_F(RealTerminalTest, ATerminalThatCannotShowTheScreenIsAClearErrorBeforeAnythingStarts) {
  struct Case {
    const char* term;
    const char* said;
  };
  const Case cases[] = {
      {"no-such-terminal", "tekben: the terminal type \"no-such-terminal\" (TERM) is not in the terminfo"},
      {"dumb", "tekben: the terminal type \"dumb\" (TERM) cannot move the cursor"},
      {"tekben-nocup", "tekben: the terminal type \"tekben-nocup\" (TERM) cannot move the cursor"},
  };
  std::ofstream(pane.dir() + "/nocup.ti") << "tekben-nocup|a screen without cursor addressing,\n"
                                             "\tam, cols#80, lines#25, clear=\\E[H\\E[2J, cr=\\r, bel=^G,\n";
  ASSERT_EQ(std::system(("tic -o " + pane.dir() + "/ti " + pane.dir() + "/nocup.ti").c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    TmuxPane pane_for_case;
    pane_for_case.start(80, 25,
                        "cd " + pane.dir() + " && TERMINFO=" + pane.dir() + "/ti TERM=" + c.term + " " TEKBEN_BIN
                        " --no-sound ja1abc contest.rty > out 2>&1; echo $? > rc; echo TEKBEN-ENDED; exec sleep 600");
    ASSERT_TRUE(pane_for_case.wait_for("TEKBEN-ENDED"));
    EXPECT_EQ(pane.file("rc"), "2\n");
    EXPECT_NE(pane.file("out").find(c.said), std::string::npos) << pane.file("out");
    EXPECT_EQ(TmuxPane::run("cd " + pane.dir() + " && ls *.log 2>/dev/null"), "");  // no log opened
  }
}

// What the command line names and the run cannot use is said before the
// start: a FILE that is not here, a PTT on a line that is no sound card.
TEST_F(RealTerminalTest, WhatTheCommandLineNamesInVainIsANotice) {
  pane.start(80, 25,
             "cd " + pane.dir() + " && " TEKBEN_BIN " --no-sound --port null --ptt vox ja1abc NOFILE.RTY 2>err;"
             " echo TEKBEN-ENDED; exec sleep 600");
  ASSERT_TRUE(pane.wait_for("select no :"));
  EXPECT_EQ(pane.capture().find("]*"), std::string::npos) << "no default marked";
  pane.keys("x");
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("TEKBEN-ENDED"));
  const std::string notices = pane.file("err");
  for (const char* says : {"NOFILE.RTY: no such file here: the menu offers no default",
                           "--ptt vox keys nothing: the line null is not the sound-card TNC (--port audio)"})
    EXPECT_NE(notices.find(says), std::string::npos) << says << "\n" << notices;
}

// A new user in a directory without message files: the status row and the
// notice name the leave key, which ends the run from the menu that no key
// of the program's leaves.
TEST_F(RealTerminalTest, WithNoMessageFileTheLeaveKeyIsNamedAndLeaves) {
  pane.start(80, 30,
             "mkdir " + pane.dir() + "/empty && cd " + pane.dir() + "/empty && stty -g > ../before; " TEKBEN_BIN
             " --no-sound --port null ja1abc; echo $? > ../rc; stty -g > ../after; echo TEKBEN-ENDED; exec sleep 600");
  ASSERT_TRUE(pane.wait_for("Ctrl-] q quits\n"));  // the status row's right end
  ASSERT_TRUE(pane.wait_for("I CAN NOT FIND [MESAGE FILE] !!"));
  pane.keys("C-] q");
  ASSERT_TRUE(pane.wait_for("TEKBEN-ENDED"));
  EXPECT_EQ(pane.file("rc"), "0\n");
  EXPECT_EQ(pane.file("before"), pane.file("after"));
  std::string shown = pane.capture();
  std::erase(shown, '\n');
  EXPECT_NE(shown.find("Ctrl-] q leaves TEKBEN at any time"), std::string::npos) << shown;
  EXPECT_NE(shown.find("tekben --init JA1ABC writes an example set for your call; Ctrl-] q leaves"),
            std::string::npos)
      << shown;
}

TEST_F(RealTerminalTest, AWholeQsoAsAnOperatorMakesIt) {
  const std::string tnc = start_tnc();
  ASSERT_FALSE(tnc.empty());
  pane.start(80, 25,
             "cd " + pane.dir() + " && stty -g > before; " TEKBEN_BIN
             " --no-sound --port " + tnc + " ja1abc contest.rty 0; echo $? > rc; stty -g > after;"
             " echo TEKBEN-ENDED; exec sleep 600");

  // The title, then the menu with the default file marked.
  ASSERT_TRUE(pane.wait_for("== my call JA1ABC =="));
  ASSERT_TRUE(pane.wait_for("[ 1]*  CONTEST.RTY  All JA contest"));
  ASSERT_TRUE(pane.wait_for("select no :"));
  pane.keys("Enter");

  // Received CQs scroll in the traffic window.
  ASSERT_TRUE(pane.wait_for("ｰｰｰｰ|ｰｰｰｰ1ｰｰｰｰ"));
  const std::string call = pane.wait_for_match(std::regex("CQ CQ CQ DE ([0-9A-Z]+) "), 60);
  ASSERT_FALSE(call.empty());

  // Ctrl-A offers the call; Return puts it on F1.
  pane.keys("C-a");
  ASSERT_TRUE(pane.wait_for("IS THIS HIS CALL [ " + call));
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("ｰｰｰｰ|ｰｰｰｰ1"));  // the ruler is back

  // '^' goes to transmit; F1, typed text and the backslash go out.
  pane.keys("^");
  ASSERT_TRUE(pane.wait_for("[TXDATA]"));
  pane.keys("F1");
  pane.keys("-l 'de ja1abc 599 '");
  pane.keys("'\\'");
  ASSERT_TRUE(on_air("TX " + call + " DE JA1ABC 599"));
  ASSERT_TRUE(pane.wait_for(call + " DE JA1ABC 599 \\\\\\"));

  // The station answers; ESC ends the period and X leaves.
  ASSERT_TRUE(pane.wait_for("JA1ABC DE " + call, 60));
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_for("select no :"));
  pane.keys("x Enter");
  ASSERT_TRUE(pane.wait_for("TEKBEN-ENDED"));
  EXPECT_EQ(pane.file("rc"), "0\n");
  EXPECT_EQ(pane.file("before"), pane.file("after"));  // the terminal is restored
  EXPECT_EQ(pane.capture().find("TEKBEN-9801"), std::string::npos);

  // The log holds the whole QSO with its banners.
  // The day's log: the only .log file, named when tekben started.
  std::string name = TmuxPane::run("cd " + pane.dir() + " && ls *.log");
  ASSERT_EQ(name.size(), 11u) << name;
  const std::string log = pane.file(name.substr(0, 10));
  const std::string in_order[] = {"*== TEKBEN START  ==", "*--- RX MODE ---", "CQ CQ CQ DE " + call,
                                  "*--- TX MODE ---", call + " DE JA1ABC 599 \\\\\\\r\n",
                                  "*--- RX MODE ---", "JA1ABC DE " + call, "*== TEKBEN STOP   =="};
  size_t at = 0;
  for (const std::string& text : in_order) {
    at = log.find(text, at);
    ASSERT_NE(at, std::string::npos) << "not in the log in order: " << text << "\n" << log;
  }
}

}  // namespace
