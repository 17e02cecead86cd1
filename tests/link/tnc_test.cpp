// The TNC's start and end sequences and the tick wait, on the machine.
#include <optional>

#include "link/link_bench.h"
#include "morse/morse.h"
#include "screen/windows.h"

namespace {

using test_support::kTick;
using test_support::machine_now;
using test_support::tx_times;
using test_support::vram_chars;

// Four bytes, so in the list of sending times index 4 is the first byte after the start sequence.
// Its two CRs move the window from row 1 to row 3.
const std::string kStart = "\x12\r\x03\r";

class TncTest : public test_support::LinkBench {
 protected:
  void SetUp() override {
    window_home();
    test_support::open_link();
    // Enters transmit state without the 14h that link_transmit would put ahead of the start
    // sequence.
    link_reset();
  }
  size_t beeps() const {
    size_t on = 0;
    for (const auto& change : bench.beeper.changes()) on += change.on;
    return on;
  }
};

// The window row after the start sequence's two CRs: the file's first line.
std::string row3() {
  std::string row = vram_chars(3, 0, 80);
  // Cuts at the cursor mark or the first empty cell. The length 2 is needed because a plain C
  // string would end at its NUL and leave only 87h to search for.
  return row.substr(0, row.find_first_of(std::string("\x87\0", 2)));
}

TEST(TncCases, WhatTheTncGetsForEachFile) {
  struct Case {
    const char* what;
    std::optional<std::string> file;
    std::string sent, first_line_echo;
  };
  // LF is not sent, so a file with LF alone runs its lines together, and the closing K joins them.
  // 85h is echoed in the window but does not reach the TNC.
  const Case cases[] = {
      {"empty", "", kStart + "K\r", "K"},
      {"missing", std::nullopt, kStart + "K\r", "K"},
      {"lower case", "mycall ja1abc\r\nab 1,2-3\r\n", kStart + "MYCALL JA1ABC\rAB 1,2-3\rK\r",
       "MYCALL JA1ABC"},
      {"LF only", "mon on\nxflow off\n", kStart + "MON ONXFLOW OFFK\r", "MON ONXFLOW OFFK"},
      {"cut by ^Z", "echo off\r\n\x1aunproto cq\r\n", kStart + "ECHO OFF\rK\r", "ECHO OFF"},
      {"80h and above", "a\x85" "b\r\n", kStart + "AB\rK\r", "A\x85" "B"},
  };
  for (const Case& c : cases) {
    test_support::Bench bench;
    program_reset();
    // No value means that no file is written, which differs from the empty file of the first case;
    // both give the same bytes.
    if (c.file) bench.write_file("tnc231.cfg", *c.file);
    window_home();
    test_support::open_link();
    link_reset();
    EXPECT_EQ(tnc_begin(), 0);
    // Everything has been written to the USART by the time it returns.
    EXPECT_EQ(bench.line.sent(), c.sent) << c.what;
    EXPECT_EQ(row3(), c.first_line_echo) << c.what;
  }
}

TEST_F(TncTest, PausesAfterTheStartAndAfterEachLine) {
  bench.write_file("tnc231.cfg", "a\nb\n");
  const int64_t begin = machine_now();
  tnc_begin();
  ASSERT_EQ(bench.line.sent(), kStart + "ABK\r");
  const std::vector<int64_t> times = tx_times(bench);
  // Half a second is 50 ticks; one less is allowed because the wait can begin partway through a
  // tick.
  EXPECT_GE(times[4] - begin, 49 * kTick) << "the 0.5 s wait before the file";
  // At two ticks a character the fourth byte follows the first after 6 ticks.
  EXPECT_LT(times[3] - begin, 10 * kTick) << "the start bytes go at once";
  // The LF between the lines is not sent, so index 5 is the B and index 6 the K.
  EXPECT_GE(times[5] - times[4], 40 * kTick) << "the 0.4 s pause and the E after a line";
  EXPECT_GE(times[6] - times[5], 40 * kTick);
  EXPECT_EQ(beeps(), 2u) << "an E for each line";
}

TEST_F(TncTest, ALongFileReachesTheTncBeforeItReturnsEvenWithoutMorse) {
  MorseSpeed = 0;
  std::string file, sent = kStart;
  for (int line = 0; line < 60; ++line) {
    // 57 bytes with the CR take 114 ticks to send, longer than the 40-tick pause, so a backlog
    // builds up. The 60 lines need over 68 seconds, so the ten-second limit seen with CTS withheld
    // must not cut off a file that is still going out.
    const std::string command = "BTEXT " + std::string(50, static_cast<char>('A' + line % 26));
    file += command + "\r\n";
    sent += command + "\r";
  }
  bench.write_file("tnc231.cfg", file);
  tnc_begin();
  EXPECT_EQ(bench.line.sent(), sent + "K\r");
}

// Ten seconds from the start-up's beginning: its first pause counts too.
TEST_F(TncTest, WithheldCtsEndsTheWaitAfterTenSeconds) {
  bench.line.set_cts(machine_now(), false);
  const int64_t begin = machine_now();
  tnc_begin();
  const int64_t took = machine_now() - begin;
  // 1000 ticks are ten seconds; the bounds leave 50 ms on either side.
  EXPECT_GE(took, 995 * kTick);
  EXPECT_LE(took, 1005 * kTick);
  EXPECT_EQ(bench.line.sent(), "");
}

TEST_F(TncTest, EndSequenceGoesOutWithinItsWait) {
  const int64_t begin = machine_now();
  tnc_end();
  EXPECT_EQ(bench.line.sent(), "\r\x03\r");
  // Three tens of ticks, less the part of a tick already gone. The three bytes need far less at
  // two ticks each.
  EXPECT_GE(machine_now() - begin, 29 * kTick);
  EXPECT_LE(machine_now() - begin, 30 * kTick);
}

TEST_F(TncTest, TickWaitCountsTensOfTicks) {
  struct Case {
    int16_t count;
    int64_t at_least, at_most;
  };
  // Zero and negative counts return without any machine time passing. A count of 5 ends on the
  // 50th tick, which comes 49 to 50 tick lengths after the call.
  const Case cases[] = {{0, 0, 0}, {-1, 0, 0}, {1, 9 * kTick, 10 * kTick}, {5, 49 * kTick, 50 * kTick}};
  for (const Case& c : cases) {
    const int64_t begin = machine_now();
    tick_wait(c.count);
    EXPECT_GE(machine_now() - begin, c.at_least) << c.count;
    EXPECT_LE(machine_now() - begin, c.at_most) << c.count;
  }
}

}  // namespace
