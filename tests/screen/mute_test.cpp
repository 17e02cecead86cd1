/*
 * Checks that muting silences stdout and the printer while their handle numbers stay the same, and
 * that low disk space is reported below a fixed limit. The mute tests reset the mute state first,
 * then switch muting on and off within one on_machine call. Two of them probe the lowest free
 * handle around the switch, which shows whether a duplicate is still open.
 */
#include "screen/mute.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos.h"
#include "support/bench.h"

namespace {

// The lowest free handle, as a duplicate would take it.
int lowest_free_handle() {
  const int handle = dos_dup(kStdoutHandle);
  // Closed at once so that the probe does not take up the very slot it reports.
  dos_close(handle);
  return handle;
}

TEST(MuteTest, ConsoleMuteSendsStdoutToNulAndBackWithoutLeakingAHandle) {
  test_support::Bench bench;
  int free_before = -1, free_while = -1, free_after = -1, handle_while = -1, handle_after = -1;
  bench.on_machine([&] {
    mute_reset();
    std::fprintf(dos_stdout, "\x1b[2J" "ONE ");
    free_before = lowest_free_handle();
    console_mute(1);
    handle_while = dos_fileno(dos_stdout);
    free_while = lowest_free_handle();
    std::fprintf(dos_stdout, "GONE ");
    console_mute(0);
    handle_after = dos_fileno(dos_stdout);
    free_after = lowest_free_handle();
    std::fprintf(dos_stdout, "TWO");
    std::fflush(dos_stdout);
  });
  // TWO follows directly after the first text, so the muted word neither showed nor moved the
  // cursor.
  EXPECT_EQ(bench.row(0).substr(0, 8), "ONE TWO ");
  EXPECT_EQ(handle_while, kStdoutHandle);
  EXPECT_EQ(handle_after, kStdoutHandle);
  EXPECT_GT(free_while, free_before) << "the duplicate keeps the console open";
  EXPECT_EQ(free_after, free_before) << "the duplicate is closed again";
}

TEST(MuteTest, LineEndsStillStartANewLineAfterAMutedPeriod) {
  test_support::Bench bench;
  bench.on_machine([] {
    mute_reset();
    std::fprintf(dos_stdout, "\x1b[2J");
    console_mute(1);
    console_mute(0);
    std::fprintf(dos_stdout, "ONE\nTWO");
    std::fflush(dos_stdout);
  });
  EXPECT_EQ(bench.row(0).substr(0, 4), "ONE ");
  // Only a newline was sent, yet TWO starts at the left edge: the carriage return is still
  // supplied after the handle has been switched away and back.
  EXPECT_EQ(bench.row(1).substr(0, 4), "TWO ");
}

TEST(MuteTest, PrinterMuteKeepsHandleFourAndLeavesItsDuplicateOpen) {
  test_support::Bench bench;
  int free_before = -1, free_after = -1, handle_while = -1, handle_after = -1;
  bench.on_machine([&] {
    mute_reset();
    free_before = lowest_free_handle();
    printer_mute(1);
    handle_while = dos_fileno(dos_stdprn);
    std::fprintf(dos_stdprn, "nothing reaches the printer\n");
    printer_mute(0);
    handle_after = dos_fileno(dos_stdprn);
    free_after = lowest_free_handle();
  });
  EXPECT_EQ(handle_while, kStdprnHandle);
  EXPECT_EQ(handle_after, kStdprnHandle);
  // Unlike the console's duplicate, this one still holds the slot that was free before, so the
  // next free handle is one higher.
  EXPECT_EQ(free_after, free_before + 1);
}

TEST(MuteTest, DiskSpaceLowBelowOneHundredThousandBytes) {
  struct DiskCase {
    const char* name;
    DosDiskFree free;  // available clusters, total, sectors per cluster, bytes per sector
    int16_t low;
  };
  // Free space is clusters times sectors times bytes, and exactly 100,000 is not low. The last
  // case is 268438581 * 16 = 4,295,017,296 bytes; cut to 32 bits that would be 50,000 and wrongly
  // count as low.
  const DiskCase cases[] = {
      {"empty", {0, 1000, 8, 512}, 1},
      {"99,999 bytes", {99999, 200000, 1, 1}, 1},
      {"100,000 bytes", {100000, 200000, 1, 1}, 0},
      {"plenty", {1000000, 1000000, 8, 512}, 0},
      // Products a 32-bit multiplication would wrap to 0 and to 50,000.
      {"4 GiB", {1u << 20, 1u << 21, 8, 512}, 0},
      {"4 GiB + 50,000 bytes", {268438581u, 1u << 30, 4, 4}, 0},
  };
  for (const DiskCase& c : cases) {
    test_support::Bench bench("1989-03-15 09:30:00", false, c.free);
    // Neither of the two expected answers, so a call that did not run fails the check.
    int16_t low = -1;
    bench.on_machine([&] { low = disk_space_low(); });
    EXPECT_EQ(low, c.low) << c.name;
  }
}

}  // namespace
