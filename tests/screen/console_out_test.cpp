/*
 * Checks the console functions twice over: by the exact bytes they write to stdout, and by what
 * those bytes do to the screen of a bench machine. Calls run inside on_machine, and the screen
 * tests flush stdout there before reading rows, attributes and the cursor. Screen positions given
 * to goto_xy count from 1, while the bench's rows and columns count from 0.
 */
#include "screen/console_out.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "screen/mute.h"
#include "screen/stdout_capture.h"
#include "support/bench.h"

namespace {

TEST(ConsoleOutTest, EscapeSequencesByteForByte) {
  struct SequenceCase {
    const char* name;
    std::function<void()> call;
    const char* bytes;
  };
  // Negative arguments are sent as 0, but large ones go out unchanged: column 120 is not cut to
  // the screen width.
  const SequenceCase cases[] = {
      {"goto_xy row before column", [] { goto_xy(0, 23); }, "\x1b[23;0H"},
      {"goto_xy negative column", [] { goto_xy(-3, 5); }, "\x1b[5;0H"},
      {"goto_xy beyond the screen", [] { goto_xy(120, 40); }, "\x1b[40;120H"},
      {"set_color colour before attribute", [] { set_color(7, 37); }, "\x1b[37;7m"},
      {"set_color attribute 0", [] { set_color(0, 32); }, "\x1b[32;0m"},
      {"set_color negative values", [] { set_color(-1, -31); }, "\x1b[0;0m"},
      {"clear_screen", [] { clear_screen(); }, "\x1b[2J"},
      {"cursor_off", [] { cursor_off(); }, "\x1b[>5h"},
      {"cursor_on", [] { cursor_on(); }, "\x1b[>5l"},
  };
  for (const SequenceCase& c : cases) {
    test_support::Bench bench;
    std::string bytes;
    bench.on_machine([&] { bytes = test_support::capture_stdout(bench, c.call); });
    EXPECT_EQ(bytes, c.bytes) << c.name;
  }
}

TEST(ConsoleOutTest, PositionAndColourReachTheScreen) {
  test_support::Bench bench;
  bench.on_machine([] {
    clear_screen();
    goto_xy(5, 3);
    set_color(0, 32);
    std::fprintf(dos_stdout, "%s", "HELLO");
    std::fflush(dos_stdout);
  });
  // Row 3, column 5 is index 2 with four blanks before the text.
  EXPECT_EQ(bench.row(2).substr(0, 9), "    HELLO");
  EXPECT_EQ(bench.machine->screen().attribute(2, 4), pc98::kAttrGreen | pc98::kAttrVisible);
}

TEST(ConsoleOutTest, MutedPrimitivesLeaveTheScreenAlone) {
  test_support::Bench bench;
  bench.on_machine([] {
    mute_reset();
    clear_screen();
    goto_xy(1, 1);
    std::fprintf(dos_stdout, "%s", "KEPT");
    console_mute(1);
    clear_screen();
    goto_xy(1, 10);
    set_color(7, 31);
    cursor_off();
    std::fprintf(dos_stdout, "%s", "LOST");
    console_mute(0);
    // Lands right after KEPT only if the muted goto_xy did not move the cursor.
    std::fprintf(dos_stdout, "%s", "+");
    std::fflush(dos_stdout);
  });
  EXPECT_EQ(bench.row(0).substr(0, 6), "KEPT+ ");
  EXPECT_EQ(bench.screen_text().find("LOST"), std::string::npos);
  // The plus sign at index 4 is still white, so the muted set_color had no effect either.
  EXPECT_EQ(bench.machine->screen().attribute(0, 4), pc98::kAttrWhite);
  EXPECT_TRUE(bench.machine->screen().cursor_visible);
}

}  // namespace
