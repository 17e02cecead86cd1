// The text-VRAM writers, checked on the VRAM bytes.
#include "screen/windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "control/tekben.h"
#include "link/hiscall.h"
#include "platform/vram.h"
#include "screen/clock.h"
#include "support/bench.h"

namespace {

constexpr char kMark = '\x87';

// The character bytes of a row, and all the bytes of its cells.
std::string chars(int row, int first = 0, int count = 80) {
  std::string text;
  // A cell is 2 bytes and a row 160, so the character of row 23, column 40 is byte 23 * 160 + 80 =
  // 3760; the odd byte after it is left out.
  for (int c = first; c < first + count; ++c) text += static_cast<char>(text_vram()[row * 160 + 2 * c]);
  return text;
}
std::string cells(int row) { return std::string(reinterpret_cast<char*>(text_vram()) + row * 160, 160); }

std::string blank(int count) { return std::string(count, '\0'); }
// The text may have at most 80 characters: a longer one makes the count negative, which becomes a
// huge size that std::string refuses with an exception.
std::string padded(const std::string& text) { return text + blank(80 - static_cast<int>(text.size())); }

void put(const std::string& text) {
  for (char c : text) window_put(static_cast<uint8_t>(c));
}

class WindowsTest : public ::testing::Test {
 protected:
  WindowsTest() { program_reset(); }
  test_support::Bench bench;
};

TEST_F(WindowsTest, WindowPutWrapsEndsLinesAndKeepsTheMark) {
  struct Case {
    const char* what;
    std::string input;
    std::string rows[3];  // VRAM rows 1..3
    uint16_t row;
  };
  // The wrap comes with the 80th character, not the 81st: 80 of them already put the mark on row
  // 2, and a CR then ends that empty line too, leaving row 2 blank and the mark on row 3.
  const Case cases[] = {
      {"text", "AB", {padded("AB" + std::string(1, kMark)), blank(80), blank(80)}, 1},
      {"CR at column 0", "\r", {blank(80), padded(std::string(1, kMark)), blank(80)}, 2},
      {"80 characters", std::string(80, 'x'),
       {std::string(80, 'x'), padded(std::string(1, kMark)), blank(80)}, 2},
      {"80 characters and CR", std::string(80, 'x') + "\r",
       {std::string(80, 'x'), blank(80), padded(std::string(1, kMark))}, 3},
      {"separator", "HI\r" + std::string(80, '-'),
       {padded("HI"), std::string(80, '-'), padded(std::string(1, kMark))}, 3},
      {"LF is a character", "A\nB", {padded("A\nB" + std::string(1, kMark)), blank(80), blank(80)}, 1},
  };
  for (const Case& c : cases) {
    // Zeros make an untouched cell equal to blank(), and tell it from a written space.
    std::memset(text_vram(), 0, kTextVramBytes);
    window_home();
    put(c.input);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(chars(r + 1), c.rows[r]) << c.what << " row " << r + 1;
    EXPECT_EQ(cells(1)[1], 0) << c.what;
    EXPECT_EQ(WindowCursor.row, c.row) << c.what;
  }
}

TEST_F(WindowsTest, ALineEndingOnRow21ScrollsTheWindow) {
  struct Case {
    const char* what;
    std::string last;  // what ends the 21st line
    std::string row20;
  };
  const Case cases[] = {
      {"by CR", "L21\r", padded("L21")},
      {"by wrap", std::string(80, 'w'), std::string(80, 'w')},
  };
  for (const Case& c : cases) {
    std::memset(text_vram(), 0, kTextVramBytes);
    window_home();
    for (int line = 1; line <= 20; ++line) put(std::string("L").append(std::to_string(100 + line), 1).append("\r"));
    put(c.last);
    // L01 has gone off the top and the other lines have moved up one, so the 21st is on row 20 and
    // row 21 is empty but for the mark.
    EXPECT_EQ(chars(1), padded("L02")) << c.what;
    EXPECT_EQ(chars(19), padded("L20")) << c.what;
    EXPECT_EQ(chars(20), c.row20) << c.what;
    EXPECT_EQ(cells(21), std::string(1, kMark) + blank(159)) << c.what;
    EXPECT_EQ(WindowCursor.row, 21) << c.what;
    EXPECT_EQ(chars(22), blank(80)) << "nothing below the window";
  }
}

TEST_F(WindowsTest, MonitorLineShowsTheLast65Characters) {
  uint8_t* vram = text_vram();
  vram[23 * 160 + 2 * 40 + 1] = 0x55;  // a second byte, which the shift leaves alone
  std::string sent;
  for (int i = 0; i < 70; ++i) {
    const char c = static_cast<char>('0' + i % 60);
    monitor_put(static_cast<uint8_t>(c));
    sent += c;
  }
  for (uint8_t control : {3, 4, 18, 20}) monitor_put(control);
  // The line is columns 15 to 79: of 70 characters the first 5 are pushed out, and the four
  // control codes add nothing.
  EXPECT_EQ(chars(23, 15, 65), sent.substr(5));
  monitor_put('\r');
  // The CR is stored as a character here and pushes out one more, so 64 of the sent ones are left
  // before it.
  EXPECT_EQ(chars(23, 15, 65), sent.substr(6) + "\r");
  EXPECT_EQ(vram[23 * 160 + 2 * 40 + 1], 0x55);
  EXPECT_EQ(chars(23, 0, 15), blank(15)) << "the indicator's cells stay";

  const int64_t begin = bench.machine->now();
  monitor_clear();
  EXPECT_EQ(chars(23, 15, 65), blank(65));
  // 65 steps of 96 port delays: a sweep the eye can follow.
  EXPECT_EQ(bench.machine->now() - begin, 65 * 96 * 48 * kCountNanoseconds);
}

TEST_F(WindowsTest, IndicatorCoversColumnsOneToFifteen) {
  monitor_put('Q');
  for (int i = 0; i < 64; ++i) monitor_put('m');
  // The Q sits in column 15 and the 64 m's in columns 16 to 79; the indicator's 15 cells end on
  // the Q and leave the first m.
  tx_indicator(0);
  EXPECT_EQ(chars(23, 0, 17), std::string(1, '\0') + "[TXDATA]       m");
  tx_indicator(0xFF);
  EXPECT_EQ(chars(23, 1, 15), std::string(15, ' '));
}

TEST(WindowsClock, ClockShowsTheCalendarWithItsCentury) {
  struct Case {
    const char* start;
    const char* shown;
  };
  const Case cases[] = {
      {"1989-03-15 09:30:07", "1989-03-15 09:30:07"},
      {"2026-12-20 23:59:59", "2026-12-20 23:59:59"},
      {"2000-10-01 00:00:00", "2000-10-01 00:00:00"},
      {"1980-01-02 03:04:05", "1980-01-02 03:04:05"},
      {"2079-11-30 12:00:00", "2079-11-30 12:00:00"},
  };
  for (const Case& c : cases) {
    // The start time differs by case, hence a bench for each one instead of the fixture's.
    test_support::Bench bench(c.start);
    program_reset();
    clock_update();
    EXPECT_EQ(std::string(ClockText, 20), std::string(c.shown) + "$") << c.start;
    EXPECT_EQ(chars(0, 50, 19), c.shown) << c.start;
    // Two decimal digits, one in each half of the byte: 59 seconds is 0x59.
    EXPECT_EQ(ShownSeconds, (c.shown[17] - '0') << 4 | (c.shown[18] - '0'));
    // A second reading within the same second leaves VRAM alone.
    text_vram()[100] = 'z';
    // Byte 100 is column 50 of row 0, the clock's first digit, so a redraw would replace the z.
    clock_update();
    EXPECT_EQ(text_vram()[100], 'z') << c.start;
  }
}

TEST_F(WindowsTest, HistoryKeepsTheLast2001Characters) {
  std::string all;
  for (int i = 0; i < 2005; ++i) {
    // The codes run from 32 to 121 and are never zero, which would end the string read from scan
    // below.
    const char c = static_cast<char>(' ' + i % 90);
    history_put(static_cast<uint8_t>(c));
    all += c;
  }
  const char* scan = nullptr;
  history_rewind(&scan);
  ASSERT_EQ(scan, RxHistory);
  // 2005 characters less the 4 oldest are 2001, at indexes 0 to 2000; the zero that ends them is
  // at 2001.
  EXPECT_EQ(std::string(scan), all.substr(4));
  EXPECT_EQ(RxHistory[2001], 0);
}

TEST_F(WindowsTest, PopupTextStopsAtFiftyDollarOrNul) {
  struct Case {
    std::string text;
    int written;
  };
  const Case cases[] = {{std::string(60, 'p'), 50}, {"AB$CD", 2}, {std::string("AB\0CD", 5), 2}, {"", 0}};
  for (const Case& c : cases) {
    // Filled with z rather than zeros, so that a zero written as a cell's second byte, or one cell
    // too many, shows.
    std::memset(text_vram(), 'z', kTextVramBytes);
    popup_text(c.text.c_str(), 5, 3);
    EXPECT_EQ(chars(3, 5, c.written), c.text.substr(0, c.written)) << c.text;
    if (c.written > 0) {
      EXPECT_EQ(cells(3)[11], 0) << "a cell is code, 0";
    }
    EXPECT_EQ(chars(3, 5 + c.written, 1), "z") << c.text;
    EXPECT_EQ(chars(3, 0, 5), "zzzzz");
  }
}

TEST_F(WindowsTest, SaveAndRestoreBringTheWindowBack) {
  window_home();
  for (int line = 0; line < 25; ++line) put("line " + std::to_string(line) + "\r");
  put("half");
  // Rows 1 to 21 are 21 * 160 = 3360 bytes, from byte 160 on.
  const std::string before(reinterpret_cast<char*>(text_vram()) + 160, 3360);
  window_save();
  for (int row = 1; row <= 21; ++row) popup_text("POPUP POPUP POPUP", 10, static_cast<int16_t>(row));
  window_restore();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text_vram()) + 160, 3360), before);
  EXPECT_EQ(chars(21, 0, 5), "half" + std::string(1, kMark));
  EXPECT_TRUE(bench.row(21).starts_with("half\u2588")) << "the mark shows as a block";
}

}  // namespace
