/*
 * Drives the tuning screen and judges it by the bytes it sends to the terminal. Most tests point
 * it at a temporary file and read back what each step added; the last runs it on a pty in a child
 * process that crashes. The screen follows a view that the test goes on changing after
 * construction, with a change counter stepped to show that it moved. Time is an argument to the
 * update call, so no test has to wait for the frame rate.
 */
#include "platform/host/tuning_screen.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/host/notices.h"
#include "platform/host/signals.h"
#include "support/pty_output.h"

namespace {

// The screen's bytes, written to a file (a file has no size to read, so
// the screen keeps the one it was given).
class Written {
 public:
  Written() : file_(std::tmpfile()) {}
  ~Written() { std::fclose(file_); }
  int fd() const { return fileno(file_); }
  // What was written since the last call.
  std::string take() {
    std::string all;
    char buffer[4096];
    // Reader and screen share one file offset. Going back to read_ skips what was taken before,
    // and reading to the end leaves the offset where the screen's next write must go.
    lseek(fd(), static_cast<off_t>(read_), SEEK_SET);
    for (ssize_t n; (n = read(fd(), buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<size_t>(n));
    read_ += all.size();
    return all;
  }

 private:
  FILE* file_;
  size_t read_ = 0;
};

host::TuningView band() {
  host::TuningView view;
  view.frames.assign(1, std::vector<float>(300, -60.0f));
  view.peak_dbfs = -12;
  // The tests step this count along with the data, as the sign that there is something new to
  // draw.
  view.changes = 1;
  return view;
}

TEST(TuningScreen, EntersDrawsTheTitleTheRowsAndTheNewestNoticeAndLeaves) {
  // The notice is stamped from this clock, hence the 13:30:00 expected in the last row.
  host::VirtualClock clock({2026, 12, 21, 0, 13, 30, 0, 0});
  host::Notices notices(clock);
  host::TuningView view = band();
  Written out;
  auto screen = std::make_unique<host::TuningScreen>(out.fd(), host::Capabilities::ansi(), host::TuningRows::Look{},
                                                     14, 80, view, "tekben-tnc: TNC on /dev/pts/9; Ctrl-C ends");
  // Construction by itself switches to the alternate screen and hides the cursor; nothing is drawn
  // until the first update.
  EXPECT_EQ(out.take(), "\x1b[?1049h\x1b[?25l");
  host::post_notice("\"pulse\" is back");
  screen->update(0);
  const std::string frame = out.take();
  EXPECT_NE(frame.find("tekben-tnc: TNC on /dev/pts/9; Ctrl-C ends"), std::string::npos);
  EXPECT_NE(frame.find("IN  -12.0 dBFS"), std::string::npos) << frame;
  // The last row has the notice.
  EXPECT_NE(frame.find("\x1b[14;1H"), std::string::npos) << frame;
  EXPECT_NE(frame.find("13:30:00 \"pulse\" is back"), std::string::npos) << frame;
  screen.reset();
  const std::string left = out.take();
  // Just the tail is compared: the scroll region back to the full 14 rows, the cursor shown, then
  // the alternate screen left.
  EXPECT_EQ(left.substr(left.size() - std::string("\x1b[1;14r\x1b[?25h\x1b[?1049l").size()),
            "\x1b[1;14r\x1b[?25h\x1b[?1049l")
      << left;
}

TEST(TuningScreen, DrawsAtMostTenFramesASecondAndOnlyWhenTheViewMoved) {
  host::TuningView view = band();
  Written out;
  host::TuningScreen screen(out.fd(), host::Capabilities::ansi(), {.colour = false, .unicode = false}, 12, 60, view,
                            "monitor");
  out.take();
  screen.update(0);
  EXPECT_FALSE(out.take().empty());
  // Nothing has moved since the draw at 0, so the screen asks for no wake-up.
  EXPECT_EQ(screen.next_event(0), host::kNever);
  const struct {
    int64_t at;
    bool moves, drawn;
    int64_t next;  // when it wants to draw, once moved
  } steps[] = {
      {50 * host::kMillisecond, true, false, 100 * host::kMillisecond},  // too soon after the last
      {100 * host::kMillisecond, false, true, 0},                         // what moved meanwhile
      {300 * host::kMillisecond, false, false, 0},                        // nothing moved
      {400 * host::kMillisecond, true, true, 400 * host::kMillisecond},
  };
  // The first draw was at 0, so a move at 50 ms has to wait until 100 ms, and is drawn then
  // without a further move. By 400 ms the last draw is 300 ms old, and a move is due at once. The
  // next field is read only in the steps that move.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.at);
    if (step.moves) {
      view.frames.push_back(std::vector<float>(300, -20.0f));
      view.peak_dbfs += 1;
      ++view.changes;
      EXPECT_EQ(screen.next_event(step.at), step.next);
    }
    screen.update(step.at);
    EXPECT_EQ(!out.take().empty(), step.drawn);
  }
}

TEST(TuningScreen, SaysOnceThatATerminalIsTooSmall) {
  host::TuningView view = band();
  Written out;
  // Four rows is one short of the five needed, while the width is ample.
  host::TuningScreen screen(out.fd(), host::Capabilities::ansi(), {}, 4, 80, view, "monitor");
  out.take();
  screen.update(0);
  EXPECT_NE(out.take().find("this terminal is 80 x 4: the monitor needs 20 x 5"), std::string::npos);
  // A changed view and a whole second's wait would be enough for a new frame, so silence here
  // shows that the message is not repeated.
  ++view.changes;
  screen.update(host::kSecond);
  EXPECT_EQ(out.take(), "");
}

// On a real terminal (a pty) with its terminfo entry: a crash leaves the
// alternate screen with the cursor shown before the signal takes its course.
TEST(TuningScreen, ACrashLeavesTheTerminalAsItWas) {
  int master = -1, slave = -1;
  winsize size{.ws_row = 12, .ws_col = 80, .ws_xpixel = 0, .ws_ypixel = 0};
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  // The crash needs a process of its own, since the signal ends whoever raises it.
  const pid_t child = fork();
  if (child == 0) {
    dup2(slave, STDOUT_FILENO);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    setenv("TERM", "xterm", 1);
    host::install_signal_handlers();
    host::TuningView view = band();
    std::string why;
    auto screen = host::TuningScreen::open(view, "monitor", &why);
    // Exit codes 3 and 4 mean that the screen did not open or that the signal did not kill; either
    // fails the WIFSIGNALED check below.
    if (!screen) std::_Exit(3);
    screen->update(0);
    raise(SIGSEGV);
    std::_Exit(4);
  }
  close(slave);
  int status = 0;
  const std::string out = test_support::pty_output(master, child, &status);
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  // The later searches start from the drawn row, so a sequence sent while entering cannot pass for
  // the one sent on the way out.
  const size_t entered = out.find("\x1b[?1049h"), drawn = out.find("IN  -12.0 dBFS");
  ASSERT_NE(drawn, std::string::npos) << out;
  EXPECT_LT(entered, drawn);
  EXPECT_NE(out.find("\x1b[?25h", drawn), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[?1049l", drawn), std::string::npos) << out;
}

}  // namespace
