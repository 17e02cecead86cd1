// The timer-tick pump on the machine: what reaches the TNC, the traffic
// window, the monitor line, RxHistory and the log, and when.
#include "link/pump.h"

#include <algorithm>
#include <cstring>

#include "link/hiscall.h"
#include "link/link_bench.h"
#include "link/serial.h"
#include "screen/windows.h"

namespace {

using test_support::kTick;
using test_support::machine_now;
using test_support::run_for;
using test_support::run_until;
using test_support::vram_chars;

// Zero-based row of the monitor line: the mode label starts at column 1 and sent characters come
// in at the right edge.
constexpr int kMonitorRow = 23;

// The text holds no blank, so folding finds no place to break early and has to cut at the full
// line length.
std::string letters(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += static_cast<char>('A' + i % 26);
  return text;
}

void queue(const std::string& text) {
  for (char c : text) tx_send_char(static_cast<uint8_t>(c));
}

// Waits on tx_unsent and not on tx_pending, which reads zero while the last byte has yet to leave;
// got() would then miss that byte.
void drain() {
  run_until([] { return tx_unsent() == 0; });
}

class PumpTest : public test_support::LinkBench {
 protected:
  void SetUp() override { test_support::open_link(); }
  std::string got() const { return bench.line.sent(); }
};

TEST_F(PumpTest, TimerInstallAndRemoveReportWhatTheyDid) {
  EXPECT_EQ(timer_install(), 1);
  EXPECT_EQ(dos_get_vector(0x08), tick_interrupt);
  EXPECT_EQ(dos_get_vector(0x23), break_handler);
  EXPECT_EQ(timer_remove(), 0);
  // A second removal finds nothing hooked and says so with 1; the break handler is left in place
  // both times.
  EXPECT_EQ(timer_remove(), 1);
  EXPECT_NE(dos_get_vector(0x08), tick_interrupt);
  EXPECT_EQ(dos_get_vector(0x23), break_handler) << "a break stays harmless";
  // A set bit in the interrupt mask register masks its line, and bit 0 is the timer's.
  EXPECT_EQ(bench.machine->pic().imr() & 0x01, 0x01);
  // The clock was shown on the very first tick.
  EXPECT_EQ(vram_chars(0, 50, 19), "1989-03-15 09:30:00");
}

TEST_F(PumpTest, LinesAreFoldedForTheTnc) {
  struct Case {
    bool transmit;  // link_transmit (with its ^T) or link_reset
    std::string text, sent;
  };
  // 100 letters leave as 79, a CR and the other 21. A blank after 69 letters turns into the CR,
  // but after 79 letters the CR goes in before the blank, which then opens the next line.
  const std::string l = letters(100);
  const Case cases[] = {
      {false, l, l.substr(0, 79) + "\r" + l.substr(79)},
      {false, l.substr(0, 69) + " B", l.substr(0, 69) + "\rB"},
      {false, l.substr(0, 79) + " C", l.substr(0, 79) + "\r C"},
      {false, "AB\\C", "AB\x04\\\\\\C"},
      // The leading ^T is the first character of the first line.
      {true, l, std::string("\x14").append(l, 0, 78).append("\r").append(l, 78)},
  };
  for (const Case& c : cases) {
    // The line keeps all that was sent in earlier cases, so only the part after this offset is
    // compared.
    const size_t before = got().size();
    if (c.transmit) {
      // Both calls start the line count afresh. The first case leaves 21 letters on an open line,
      // which would otherwise make the second case fold too early.
      link_transmit();
    } else {
      link_reset();
    }
    queue(c.text);
    drain();
    EXPECT_EQ(got().substr(before), c.sent) << c.text;
  }
}

TEST_F(PumpTest, WhatEachCodeReachesWhenSent) {
  struct Case {
    uint8_t code;
    std::string echo, monitor, sent;
  };
  // Codes 3, 4, 18 and 20 go to the TNC unseen, while 10, 1 and the two high bytes are shown but
  // not sent. A backslash is tripled, and on the line a 04h goes ahead of it.
  const Case cases[] = {
      {3, "", "", "\x03"},       {4, "", "", "\x04"},     {18, "", "", "\x12"},
      {20, "", "", "\x14"},      {'A', "A", "A", "A"},    {10, "\n", "\n", ""},
      {1, "\x01", "\x01", ""},   {0x7F, "\x7F", "\x7F", "\x7F"},
      {0x85, "\x85", "\x85", ""}, {0xFF, "\xFF", "\xFF", ""},
      {'\\', "\\\\\\", "\\\\\\", "\x04\\\\\\"},
  };
  std::string echo, monitor, sent;
  link_reset();
  window_home();
  for (const Case& c : cases) {
    tx_send_char(c.code);
    echo += c.echo;
    monitor += c.monitor;
    sent += c.sent;
  }
  drain();
  // Reads one cell more than the echo, because 87h marks the cell the next character will take.
  EXPECT_EQ(vram_chars(1, 0, static_cast<int>(echo.size()) + 1), echo + "\x87");
  // The newest character stands in column 79, so the nine expected here begin at column 80 - 9 =
  // 71.
  EXPECT_EQ(vram_chars(kMonitorRow, 80 - static_cast<int>(monitor.size()),
                       static_cast<int>(monitor.size())),
            monitor);
  EXPECT_EQ(got(), sent);
}

TEST_F(PumpTest, ReceivedTextInReceiveState) {
  test_support::TestLog log(bench);
  window_home();
  std::string all, kept, logged;
  for (int code = 1; code < 256; ++code) {
    // A CR here would break the rows in the middle of the text; one is sent at the end instead.
    if (code == 13) continue;
    all += static_cast<char>(code);
    if (code >= 32) kept += static_cast<char>(code);
    // The log takes 96 codes, 32 to 127, while the window and the history take all 224 from 32 up.
    if (code >= 32 && code < 128) logged += static_cast<char>(code);
  }
  bench.line.deliver(machine_now(), all + "\r");
  // The first test covers bytes still on the line, the second those stored but not yet taken by
  // the pump; either alone could hold too early.
  run_until([&] { return bench.line.pending() == 0 && rx_status().count == 0; });
  run_for(kTick);
  // 224 characters: rows 1 and 2 full, 64 on row 3, then the CR.
  EXPECT_EQ(vram_chars(1, 0, 80) + vram_chars(2, 0, 80) + vram_chars(3, 0, 64), kept);
  EXPECT_EQ(vram_chars(3, 64, 1), std::string(1, '\0'));
  EXPECT_EQ(vram_chars(4, 0, 1), "\x87");
  const std::string history(RxHistory);
  EXPECT_EQ(history.size(), 2001u);
  // The history has its newest text at the end: 224 characters and the CR make 225.
  EXPECT_EQ(history.substr(2001 - 225), kept + "\r");
  EXPECT_EQ(log.logged(), logged + "\r\n");
}

TEST_F(PumpTest, BytesReceivedInTransmitStateNeverAppear) {
  window_home();
  link_reset();
  bench.line.deliver(machine_now(), "LOST\r");
  run_for(kTick * 20);
  link_receive();
  // The second wait gives the pump time to show anything held back over the change to receive
  // state.
  run_for(kTick * 20);
  EXPECT_EQ(std::string(RxHistory), std::string(2001, '*'));
  EXPECT_EQ(vram_chars(1, 0, 4), std::string(4, '\0'));
}

TEST(PumpCases, IdleMarkerEvery49TicksOnlyWithCts) {
  for (const bool cts : {true, false}) {
    test_support::Bench bench;
    program_reset();
    bench.line.set_cts(0, cts);
    test_support::open_link();
    link_reset();
    std::vector<int> marked;  // ticks after link_reset that showed a marker
    int ticks = 0, shown = 0;
    while (ticks < 150) {
      const uint8_t t = tick_count();
      // The tick count is a byte and wraps, so the loop looks for a change and not for a larger
      // value.
      run_until([&] { return tick_count() != t; });
      ++ticks;
      const std::string line = vram_chars(kMonitorRow, 15, 65);
      const int now_shown = static_cast<int>(std::count(line.begin(), line.end(), '\xA5'));
      // Earlier markers stay on the line, so a new one is noticed by their number going up. The
      // fourth would come at tick 196, after the loop has ended.
      if (now_shown != shown) marked.push_back(ticks);
      shown = now_shown;
    }
    const std::vector<int> expected = cts ? std::vector<int>{49, 98, 147} : std::vector<int>{};
    EXPECT_EQ(marked, expected) << "cts " << cts;
    if (cts) {
      EXPECT_TRUE(bench.row(kMonitorRow).ends_with("\uFF65")) << "the marker shows as a dot";
    }
  }
}

TEST_F(PumpTest, FirstByteOfATransmissionIs14h) {
  link_transmit();
  EXPECT_TRUE(bench.line.rts());
  EXPECT_EQ(vram_chars(kMonitorRow, 1, 8), "[TXDATA]");
  queue("CQ");
  drain();
  EXPECT_EQ(got(), "\x14" "CQ");
  link_receive();
  EXPECT_FALSE(bench.line.rts());
  EXPECT_EQ(vram_chars(kMonitorRow, 1, 15), std::string(15, ' '));
}

TEST_F(PumpTest, PendingReadsZeroATickBeforeTheLastByteLeaves) {
  link_reset();
  queue("AB");
  run_until([] { return tx_pending() == 0; });
  // B has not left yet although nothing counts as pending, so code that acts on this zero must
  // allow one more tick.
  const int64_t empty_at = machine_now();
  EXPECT_EQ(got(), "A");
  run_until([&] { return got().size() == 2; });
  EXPECT_EQ(test_support::tx_times(bench).back() - empty_at, kTick);
}

TEST_F(PumpTest, AtMostFiftyCharactersASecond) {
  link_reset();
  // The CR keeps both halves shorter than a full line; a fold would add a character to the
  // expected 60 + 1 + 60 = 121.
  queue(letters(60) + "\r" + letters(60));
  drain();
  const std::vector<int64_t> times = test_support::tx_times(bench);
  ASSERT_EQ(times.size(), 121u);
  for (size_t i = 1; i < times.size(); ++i) EXPECT_EQ(times[i] - times[i - 1], 2 * kTick) << i;
  // The 51st character leaves 100 ticks, or one second, after the first.
  EXPECT_EQ(times[50] - times[0], 100 * kTick);
}

TEST_F(PumpTest, AFullRingWaitsForRoomAndLosesNothing) {
  const int64_t start = machine_now();
  bench.line.set_cts(start, false);
  bench.line.set_cts(start + 5'000'000'000, true);
  link_reset();
  std::string text;
  while (text.size() < 8300) text += letters(40) + "\r";
  // 203 lines of 41 characters make 8323, more than the ring holds. With CTS off nothing leaves,
  // so tx_send_char keeps its caller waiting, and machine time runs on past the five seconds.
  queue(text);
  EXPECT_GT(machine_now(), start + 5'000'000'000)
      << "the 8192nd character waited for the tick";
  drain();
  EXPECT_EQ(got(), text);
}

}  // namespace
