// The host terminal as a person sees it: the probe program runs inside a
// detached tmux session of a given size; the tests type keys into it and read
// the pane back.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "platform/host/clock.h"
#include "platform/host/terminal.h"
#include "platform/host/tuning.h"
#include "platform/pc98/console.h"
#include "platform/pc98/screen_grid.h"
#include "platform/pc98/text_screen.h"
#include "support/pty_output.h"
#include "support/tmux_pane.h"

namespace {

using test_support::TmuxPane;

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = TmuxPane::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
  }

  // The probe between two readings of the terminal modes, in a shell that
  // stays so that the pane can be read after the probe has ended.
  void start(int columns, int rows, const std::string& arguments, const std::string& term = "") {
    pane.start(columns, rows,
               "cd " + pane.dir() + " && stty -g > before; env LC_ALL=C.UTF-8 " +
                   (term.empty() ? "" : "TERM=" + term + " ") + TERMINAL_PROBE " " + arguments +
                   "; echo $? > rc; stty -g > after; echo PROBE-EXITED; exec sleep 600");
  }
  std::string capture(bool escapes = false) { return pane.capture(escapes); }
  bool wait_for(const std::string& text, bool escapes = false) { return pane.wait_for(text, 30, escapes); }
  void keys(const std::string& keys) { pane.keys(keys); }
  std::string file(const char* name) { return pane.file(name); }
  static std::vector<std::string> lines(const std::string& text) { return TmuxPane::lines(text); }
  void expect_restored(const char* exit_status) {
    ASSERT_TRUE(wait_for("PROBE-EXITED"));
    EXPECT_EQ(file("rc"), std::string(exit_status) + "\n");
    EXPECT_FALSE(file("before").empty());
    EXPECT_EQ(file("before"), file("after"));
    const std::string shown = capture();
    EXPECT_EQ(shown.find("RED TEXT"), std::string::npos) << shown;  // the full screen is gone
    EXPECT_NE(shown.find("probe: plain ｱｲｳ 亜\nesc:ok\n"), std::string::npos) << shown;
  }

  TmuxPane pane;
};

TEST_F(TerminalTest, DrawsTheCellsAndReadsTheKeys) {
  start(80, 25, "");
  ASSERT_TRUE(wait_for("ready"));
  const auto shown = lines(capture());
  ASSERT_GE(shown.size(), 11u);
  EXPECT_EQ(shown[2], "    RED TEXT");
  EXPECT_EQ(shown[4], "    REVERSE");
  EXPECT_EQ(shown[6], "    亜┏━━━┓ |");  // one-column box pieces filled to two cells
  EXPECT_EQ(shown[10], "    ready");
  const std::string coloured = capture(true);
  EXPECT_NE(coloured.find("\x1b[31mRED TEXT"), std::string::npos) << coloured;
  // Reverse; the colour code may come too, since blanks before it keep
  // whatever colour was in force.
  EXPECT_TRUE(std::regex_search(coloured, std::regex("\x1b\\[7m(\x1b\\[37m)?REVERSE"))) << coloured;

  const struct {
    const char* key;
    const char* shown;
  } cases[] = {
      {"F1", "fn 1"},       {"F10", "fn 10"},     {"S-F1", "fn 11"},     {"S-F10", "fn 20"},
      {"C-c", "byte 03"},   {"C-s", "byte 13"},   {"C-q", "byte 11"},    {"C-z", "byte 1a"},
      {"Enter", "byte 0d"}, {"Escape", "byte 1b"}, {"BSpace", "byte 08"}, {"Up", "byte 0b"},
      {"Down", "byte 0a"},  {"Left", "byte 08"},  {"Right", "byte 0c"},  {"Home", "byte 1a"},
      {"DC", "byte 7f"},    {"-l ｱ", "byte b1"},
      // The host's keys: the leave key, also with Ctrl held; a prefix and
      // a key that is no host key are both dropped.
      {"C-] q", "end"},     {"C-] C-q", "end"},   {"C-] x C-c", "byte 03"},
  };
  int count = 0;
  for (const auto& c : cases) {
    keys(c.key);
    ASSERT_TRUE(wait_for("key " + std::to_string(++count) + ": " + c.shown + "\n")) << c.key;
  }
  keys("-l 亜");  // a double-byte character is two keys, lead and trail
  ASSERT_TRUE(wait_for("key " + std::to_string(++count) + ": byte 88\n"));
  ASSERT_TRUE(wait_for("key " + std::to_string(++count) + ": byte 9f\n"));
  keys("q");
  expect_restored("0");
}

TEST_F(TerminalTest, ATallerTerminalShowsTheStatusLineAndTheNewestNoticesBelowTheScreen) {
  start(80, 29, "");
  ASSERT_TRUE(wait_for("TEKBEN | line probe | log probe.log"));
  for (int i = 0; i < 4; ++i) keys("n");
  ASSERT_TRUE(wait_for("notice at key 4\n"));
  auto shown = lines(capture());
  ASSERT_GE(shown.size(), 29u);
  EXPECT_EQ(shown[24], "bottom row");  // the program's 25 rows are untouched
  // The leave key at its right end.
  EXPECT_EQ(shown[25], "TEKBEN | line probe | log probe.log" + std::string(80 - 35 - 14, ' ') + "Ctrl-] q quits");
  // Three rows under the status line: the newest three, the newest last.
  EXPECT_NE(shown[26].find("notice at key 2"), std::string::npos) << shown[26];
  EXPECT_NE(shown[28].find("notice at key 4"), std::string::npos) << shown[28];
  EXPECT_EQ(shown[26].substr(2, 1) + shown[26].substr(5, 1), "::") << "HH:MM:SS first: " << shown[26];

  pane.resize(80, 26);  // one row left: the newest notice joins the status line
  ASSERT_TRUE(wait_for("log probe.log | "));
  shown = lines(capture());
  EXPECT_EQ(shown[24], "bottom row");
  EXPECT_NE(shown[25].find("notice at key 4"), std::string::npos) << shown[25];
  keys("q");
  expect_restored("0");
}

// A sound card's band under the status line: the waterfall, the marks and
// the level, the notices still below; in colour on a colour terminal and
// without on one that has none; a terminal with no room says so.
class TuningRowsTest : public TerminalTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TuningRowsTest, ShowTheBandBetweenTheStatusLineAndTheNotices) {
  const char* term = GetParam();
  start(80, 34, "--tuning", term);
  ASSERT_TRUE(wait_for("IN  -12.0 dBFS"));
  keys("n");
  ASSERT_TRUE(wait_for("notice at key 1"));
  auto shown = lines(capture());
  ASSERT_GE(shown.size(), 34u);
  EXPECT_EQ(shown[24], "bottom row");
  EXPECT_NE(shown[25].find("TEKBEN | line probe"), std::string::npos) << shown[25];
  // Seven rows: five of waterfall (three frames, the newest lowest), the
  // marks and the level; the notice on the last row.
  EXPECT_EQ(shown[27].find("\u2588"), std::string::npos) << shown[27];  // older than the frames
  // The signal from 1500 Hz on: the first block in column 36 of 80 across
  // 300 to 2900 Hz (counted in characters, not bytes).
  const size_t block = shown[30].find("\u2588");
  ASSERT_NE(block, std::string::npos) << shown[30];
  size_t column = 0;
  for (size_t i = 0; i < block; ++i) column += (static_cast<uint8_t>(shown[30][i]) & 0xC0) != 0x80;
  EXPECT_EQ(column, 36u) << shown[30];
  EXPECT_NE(shown[31].find("1000"), std::string::npos) << shown[31];
  EXPECT_NE(shown[31].find("JA1ABC"), std::string::npos) << shown[31];
  EXPECT_NE(shown[32].find("LOCK 1500 Q 90% AFC ON 1 sig"), std::string::npos) << shown[32];
  EXPECT_NE(shown[33].find("notice at key 1"), std::string::npos) << shown[33];
  // The waterfall in colour only where the terminal has colours.
  const std::string escapes = capture(true);
  const bool coloured = escapes.find("\x1b[33m") != std::string::npos || escapes.find("\x1b[93m") != std::string::npos;
  EXPECT_EQ(coloured, std::string(term) != "xterm-mono");
  pane.resize(80, 28);
  ASSERT_TRUE(wait_for("no room for the tuning rows"));
  keys("q");
  expect_restored("0");
}

INSTANTIATE_TEST_SUITE_P(Terms, TuningRowsTest, ::testing::Values("xterm-256color", "xterm-mono"),
                         [](const auto& info) { return std::string(info.param) == "xterm-mono" ? "mono" : "colour"; });

// The tuning rows' pacing, on a clock of the test's own: a child on a pty
// of 80 x 40 runs the terminal as tekben's loop does, waking at the next
// event or when the band or the program's screen moves, and after each
// update writes the time (an OSC string) behind what the terminal wrote.
// The band moves every 3 ms and the program's screen every 5 ms for a
// second, then the band twice, 40 ms apart, after a quiet half second.
TEST(TerminalPacing, TheTuningRowsAreDrawnAtMostEvery100MsAndWhatMovedWhenDue) {
  int master = -1, slave = -1;
  winsize size{.ws_row = 40, .ws_col = 80, .ws_xpixel = 0, .ws_ypixel = 0};
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
    setenv("TERM", "xterm", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("LINES");
    unsetenv("COLUMNS");
    {
      static pc98::TextScreen screen;
      screen.reset();
      pc98::Console console(screen);
      pc98::ScreenGrid grid;
      host::TuningView band;
      band.signals = {{1500, 0.9, "JA1ABC", false}};
      host::Terminal terminal;
      terminal.set_tuning(&band);
      for (char c : std::string("\x1b[2J\x1b[1;1H")) console.write(static_cast<uint8_t>(c));
      std::vector<int64_t> band_moves;
      for (int64_t t = 0; t < host::kSecond; t += 3 * host::kMillisecond) band_moves.push_back(t);
      band_moves.push_back(1500 * host::kMillisecond);
      band_moves.push_back(1540 * host::kMillisecond);
      size_t next_move = 0;
      int64_t next_write = 0;
      for (int64_t now = 0; now < 2 * host::kSecond;) {
        while (next_move < band_moves.size() && band_moves[next_move] <= now) {
          band.frames.push_back(std::vector<float>(326, -80.0f - static_cast<float>(next_move % 7)));
          band.peak_dbfs = -20 - static_cast<double>(next_move % 30);
          ++band.changes;
          ++next_move;
        }
        if (next_write <= now && now < host::kSecond) {
          console.write(static_cast<uint8_t>('A' + now / host::kMillisecond % 26));
          next_write = now + 5 * host::kMillisecond;
        }
        terminal.update(now, grid.refresh(screen));
        const std::string mark = "\x1b]" + std::to_string(now) + "\x07";
        if (write(STDOUT_FILENO, mark.data(), mark.size()) < 0) std::_Exit(3);
        int64_t wake = std::min(terminal.next_event(now), 2 * host::kSecond);
        if (next_move < band_moves.size()) wake = std::min(wake, band_moves[next_move]);
        if (now < host::kSecond) wake = std::min(wake, next_write);
        now = std::max(wake, now + 1);
      }
    }
    std::_Exit(0);
  }
  close(slave);
  int status = 0;
  const std::string out = test_support::pty_output(master, child, &status);
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // A frame draws the tuning rows when it moves the cursor into them (rows
  // 27 to 36; the status line is 26).
  const std::regex cup("\x1b\\[(\\d+);\\d+H");
  std::vector<int64_t> tuning;
  int frames = 0;
  for (size_t from = 0, mark; (mark = out.find("\x1b]", from)) != std::string::npos;) {
    const size_t end = out.find('\x07', mark);
    ASSERT_NE(end, std::string::npos);
    const std::string frame = out.substr(from, mark - from);
    bool rows = false;
    for (auto c = std::sregex_iterator(frame.begin(), frame.end(), cup); c != std::sregex_iterator(); ++c) {
      const int row = std::stoi((*c)[1]);
      rows = rows || (row >= 27 && row <= 36);
    }
    if (rows) tuning.push_back(std::stoll(out.substr(mark + 2, end - mark - 2)));
    frames += !frame.empty();
    from = end + 1;
  }
  ASSERT_GE(tuning.size(), 12u);
  // While the band moves, at most every 100 ms and at the latest a frame
  // interval after that; the program's screen meanwhile at its own pace.
  size_t busy = 0;
  while (busy < tuning.size() && tuning[busy] < host::kSecond + 100 * host::kMillisecond) ++busy;
  EXPECT_GE(busy, 10u);
  EXPECT_LE(busy, 11u);
  for (size_t i = 1; i < busy; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(tuning[i] - tuning[i - 1], 100 * host::kMillisecond);
    EXPECT_LE(tuning[i] - tuning[i - 1], 100 * host::kMillisecond + host::Terminal::kFrameInterval);
  }
  EXPECT_GE(frames, 100);  // a character each 5 ms, a frame at most each 8 ms
  // After the quiet: the first move at once, the second when 100 ms are up.
  ASSERT_EQ(tuning.size(), busy + 2);
  EXPECT_EQ(tuning[busy], 1500 * host::kMillisecond);
  EXPECT_EQ(tuning[busy + 1], 1600 * host::kMillisecond);
}

TEST_F(TerminalTest, OnTwentyFiveRowsANoticeCoversRowTwentyFiveForAWhile) {
  start(80, 25, "");
  ASSERT_TRUE(wait_for("bottom row"));
  keys("n");
  ASSERT_TRUE(wait_for("notice at key 1"));
  auto shown = lines(capture());
  ASSERT_EQ(shown.size(), 25u);
  EXPECT_NE(shown[24].find("notice at key 1"), std::string::npos);
  EXPECT_EQ(shown[12], "key 1: byte 6e");  // the rest of the screen is the program's
  const std::string coloured = capture(true);
  EXPECT_NE(coloured.find("\x1b[7m"), std::string::npos);
  // Then the program's own row comes back.
  ASSERT_TRUE(wait_for("\nbottom row"));
  EXPECT_EQ(capture().find("notice at key"), std::string::npos);
  keys("q");
  expect_restored("0");
}

// NO_COLOR: no colours, reverse kept.  A locale that is not UTF-8: ASCII
// stand-ins for the rest, and one notice that says so.
TEST_F(TerminalTest, NoColorAndALocaleWithoutUtf8AreHonoured) {
  struct Case {
    const char* env;
    const char* row6;  // the double-byte character and the box
    bool colours, told;
  };
  const Case cases[] = {
      {"LC_ALL=C.UTF-8 NO_COLOR=1", "    亜┏━━━┓ |", false, false},
      {"LC_ALL=C", "    ??+---+ |", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    TmuxPane run;
    run.start(80, 25, "cd " + run.dir() + " && env " + c.env + " " TERMINAL_PROBE "; echo PROBE-EXITED; exec sleep 600");
    ASSERT_TRUE(run.wait_for("ready"));
    EXPECT_EQ(lines(run.capture())[6], c.row6);
    const std::string coloured = run.capture(true);
    EXPECT_EQ(coloured.find("\x1b[31mRED TEXT") != std::string::npos, c.colours) << coloured;
    EXPECT_NE(coloured.find("\x1b[7m"), std::string::npos) << coloured;
    run.keys("q");
    ASSERT_TRUE(run.wait_for("PROBE-EXITED"));
    EXPECT_EQ(run.capture().find("ANSI_X3.4-1968, not UTF-8: what is") != std::string::npos,
              c.told)
        << run.capture();
  }
}

// Terminals whose terminfo entry lacks the sequences tmux sends for F5,
// F10 and the SHIFT+F keys: they are decoded all the same, and a key this
// machine does not have is dropped with a notice, never typed in.
class UnknownSequenceTest : public TerminalTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnknownSequenceTest, KeySequencesTheTerminfoEntryDoesNotKnowAreDecodedOrDropped) {
  {
    start(80, 25, "", GetParam());
    ASSERT_TRUE(wait_for("ready"));
    const struct {
      const char* key;
      const char* shown;
    } cases[] = {{"F5", "fn 5"}, {"F10", "fn 10"}, {"S-F1", "fn 11"}, {"S-F5", "fn 15"}, {"S-F10", "fn 20"},
                 {"F1", "fn 1"}, {"Up", "byte 0b"}, {"Escape", "byte 1b"}};
    int count = 0;
    for (const auto& c : cases) {
      keys(c.key);
      ASSERT_TRUE(wait_for("key " + std::to_string(++count) + ": " + c.shown + "\n")) << c.key;
    }
    keys("C-F5");  // no such key here
    ASSERT_TRUE(wait_for("unknown key sequence dropped: ESC [ 1 5 ; 5 ~"));
    keys("a");
    ASSERT_TRUE(wait_for("key " + std::to_string(++count) + ": byte 61\n"));  // nothing came in between
    const std::string shown = capture();
    EXPECT_EQ(shown.find("byte 5b"), std::string::npos) << shown;  // no '[' of a sequence typed in
    keys("q");
    // These terminals have no alternate screen: only the modes come back.
    ASSERT_TRUE(wait_for("PROBE-EXITED"));
    EXPECT_EQ(file("rc"), "0\n");
    EXPECT_EQ(file("before"), file("after"));
  }
}

INSTANTIATE_TEST_SUITE_P(Terms, UnknownSequenceTest, ::testing::Values("vt100", "linux"));

TEST_F(TerminalTest, ALineTypedBeforeTheClaimIsRead) {
  start(80, 25, "--line");
  ASSERT_TRUE(wait_for("name?"));  // the pane drops trailing blanks
  keys("abx BSpace c Enter");
  ASSERT_TRUE(wait_for("line: abc\n"));
  keys("q");
  expect_restored("0");
  EXPECT_NE(capture().find("name? abc\n"), std::string::npos);
}

TEST_F(TerminalTest, TooSmallATerminalGetsAMessageUntilItGrows) {
  start(60, 20, "");
  ASSERT_TRUE(wait_for("80 x 25"));
  const std::string shown = capture();
  EXPECT_NE(shown.find("60 x 20"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("ready"), std::string::npos) << shown;
  pane.resize(80, 25);
  ASSERT_TRUE(wait_for("    ready"));
  EXPECT_EQ(lines(capture())[2], "    RED TEXT");
  keys("q");
  expect_restored("0");
}

// A fault restores the terminal; what was written on stderr just before it
// comes after, not swallowed by the catch of the screen's time.
TEST_F(TerminalTest, AFaultRestoresTheTerminal) {
  start(80, 25, "--abort");
  expect_restored("134");  // SIGABRT, after the handler put the terminal back
  EXPECT_NE(capture().find("probe: last words on stderr"), std::string::npos) << capture();
}

// A library's lines on stderr while the screen is up are notices, never
// drawn over the screen; after the run they are in the list on stderr.
TEST_F(TerminalTest, WhatALibraryWritesOnStderrBecomesNotices) {
  start(80, 25, "");
  ASSERT_TRUE(wait_for("ready"));
  keys("e");
  ASSERT_TRUE(wait_for("stderr: a library's line 1"));
  const auto shown = lines(capture());
  ASSERT_EQ(shown.size(), 25u);
  EXPECT_NE(shown[24].find("stderr: a library's line 1"), std::string::npos) << shown[24];  // the notice row
  for (int row = 0; row < 24; ++row) EXPECT_EQ(shown[row].find("library"), std::string::npos) << shown[row];
  keys("q");
  expect_restored("0");
  EXPECT_TRUE(std::regex_search(capture(), std::regex("probe: [0-9:]{8} stderr: a library's line 1"))) << capture();
}

#if defined(__SANITIZE_ADDRESS__)
// Built with AddressSanitizer: its report reaches the real stderr, past the
// catch.
TEST_F(TerminalTest, AnAddressSanitizerReportIsNotCaught) {
  pane.start(80, 25, "cd " + pane.dir() + " && " TERMINAL_PROBE " --overflow 2> err; echo PROBE-EXITED; exec sleep 600");
  ASSERT_TRUE(wait_for("PROBE-EXITED"));
  EXPECT_NE(file("err").find("AddressSanitizer: heap-buffer-overflow"), std::string::npos) << file("err");
}
#endif

}  // namespace
