#include "messages/layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "messages/config.h"
#include "morse/morse.h"
#include "platform/vram.h"
#include "screen/console_out.h"
#include "screen/stdout_capture.h"
#include "support/bench.h"

namespace {

const std::string kHalfDash = "\xEF\xBD\xB0";  // U+FF70, what B0h shows

// The code in a text-VRAM cell: a double-byte character's lead and trail
// byte, or the single byte.
unsigned code_at(int row, int column) {
  const uint8_t* cell = text_vram() + row * 160 + column * 2;
  return cell[1] ? (cell[0] << 8 | cell[1]) : cell[0];
}

std::string attribute_row(const test_support::Bench& bench, int row) {
  const std::string all = bench.screen_attributes();
  return all.substr(static_cast<size_t>(row) * 81, 80);
}

TEST(LayoutTest, TheRulerIsEightGroupsOfTen) {
  ASSERT_EQ(std::strlen(Ruler), 80u);
  for (int i = 0; i < 80; ++i) {
    const int column = i + 1;
    const char expected = column % 10 == 0  ? static_cast<char>('0' + column / 10)
                          : column % 5 == 0 ? '|'
                                            : '\xB0';
    EXPECT_EQ(Ruler[i], expected) << "column " << column;
  }
}

TEST(LayoutTest, DrawFrameRowsAndColours) {
  test_support::Bench bench;
  bench.on_machine([&] {
    config_reset();
    morse_reset();
    MorseSpeed = 0;
    char call[] = "ja1abc";
    title_screen(call);
    ScreenColors.line1 = 31;
    ScreenColors.line23 = 33;
    ScreenColors.line24 = 36;
    ScreenColors.line25 = 35;
    set_color(0, 32);  // in force at the clear: the traffic window keeps it
    draw_frame();
    std::fprintf(dos_stdout, "%s", "x");  // the colour left in force for the bottom row
    std::fflush(dos_stdout);
  });
  EXPECT_EQ(std::string(TitleLine), std::string("[ TEKBEN-9801 Ver2.41 ]") + std::string(57, ' '));
  EXPECT_EQ(std::string(MenuTitleLine),
            std::string("[ TEKBEN-9801 Ver2.41 ]  MESSAGE/FKY file read") + std::string(34, ' '));
  EXPECT_EQ(bench.row(0), TitleLine);
  std::string ruler;
  for (int group = 1; group <= 8; ++group) {
    for (int i = 0; i < 4; ++i) ruler += kHalfDash;
    ruler += '|';
    for (int i = 0; i < 4; ++i) ruler += kHalfDash;
    ruler += static_cast<char>('0' + group);
  }
  EXPECT_EQ(bench.row(22), ruler);
  EXPECT_EQ(bench.row(23), std::string(80, ' '));
  EXPECT_EQ(attribute_row(bench, 0), std::string(80, 'R'));   // red, reverse
  EXPECT_EQ(attribute_row(bench, 22), std::string(80, 'Y'));  // yellow, reverse
  EXPECT_EQ(attribute_row(bench, 23), std::string(80, 'j'));  // cyan, underline
  EXPECT_EQ(attribute_row(bench, 5), std::string(80, 'g'));   // the colour at the clear
  // The hidden cursor waits at the start of console row 10.
  EXPECT_FALSE(bench.machine->screen().cursor_visible);
  EXPECT_EQ(bench.row(9).substr(0, 1), "x");
  EXPECT_EQ(attribute_row(bench, 9)[0], 'm');
}

// Shows the title screen, capturing what it sends, then plays the bytes
// back up to the final cursor_on and clear so the screen can be read.
struct TitleRun {
  std::string bytes;
  std::string call;
  size_t beeps_on = 0;
};

TitleRun show_title(test_support::Bench& bench, int16_t crt) {
  TitleRun run;
  bench.on_machine([&] {
    config_reset();
    crtmode = crt;
    morse_reset();
    char call[] = "ja1abc/p";
    run.bytes = test_support::capture_stdout(bench, [&] { title_screen(call); });
    run.call = call;
    const std::string tail = "\x1b[>5l\x1b[2J";
    ASSERT_GE(run.bytes.size(), tail.size());
    ASSERT_EQ(run.bytes.substr(run.bytes.size() - tail.size()), tail);
    std::fwrite(run.bytes.data(), 1, run.bytes.size() - tail.size(), dos_stdout);
    std::fflush(dos_stdout);
  });
  for (const auto& change : bench.beeper.changes()) run.beeps_on += change.on;
  return run;
}

TEST(LayoutTest, TitleScreenDrawsTheBoxItsShadowAndTheOwnCall) {
  test_support::Bench bench;
  const TitleRun run = show_title(bench, 0);
  EXPECT_EQ(run.call, "JA1ABC/P");
  EXPECT_EQ(run.bytes.substr(0, 23), "\x1b[2J\x1b[37;0m\x1b[>5h\x1b[3;10H");
  // TEKBEN in Morse: T1 E1 K3 B4 E1 N2 dits and dahs.
  EXPECT_EQ(run.beeps_on, 12u);
  EXPECT_NE(bench.row(15).find("== my call JA1ABC/P =="), std::string::npos);
  bench.on_machine([&] {
    // VRAM rows are console rows less one; the box starts at column 10.
    EXPECT_EQ(code_at(2, 9), 0x86B1u);
    EXPECT_EQ(code_at(2, 65), 0x86B5u);
    EXPECT_EQ(code_at(19, 9), 0x86B9u);
    EXPECT_EQ(code_at(19, 65), 0x86BDu);
    for (int column = 11; column < 65; column += 2) {
      EXPECT_EQ(code_at(2, column), 0x86A3u) << column;
      EXPECT_EQ(code_at(19, column), 0x86A3u) << column;
    }
    for (int row = 3; row <= 18; ++row) {
      EXPECT_EQ(code_at(row, 9), 0x86A5u) << row;
      EXPECT_EQ(code_at(row, 65), 0x86A5u) << row;
    }
    // The shadow: two columns right, one row lower.
    EXPECT_EQ(code_at(3, 67), 0x86B5u);
    for (int row = 4; row <= 19; ++row) EXPECT_EQ(code_at(row, 67), 0x86A5u) << row;
    EXPECT_EQ(code_at(20, 11), 0x86B9u);
    EXPECT_EQ(code_at(20, 67), 0x86BDu);
    // The block letters: only squares and blanks within the band.
    for (int row = 4; row <= 10; ++row) {
      int squares = 0;
      for (int column = 13; column < 63; column += 2) {
        const unsigned code = code_at(row, column);
        EXPECT_TRUE(code == 0x81A1u || code == ' ') << row << "," << column;
        squares += code == 0x81A1u;
      }
      EXPECT_GT(squares, 0) << row;
      EXPECT_EQ(code_at(row, 11), unsigned{' '});
      EXPECT_EQ(code_at(row, 63), unsigned{' '});
    }
  });
  const std::string name = bench.row(13);
  for (const char* part : {"ＴＥＫＢＥＮ", "ＰＣ－９８０１", "ＴＮＣ－２３１"}) {
    EXPECT_NE(name.find(part), std::string::npos) << part;
  }
  EXPECT_NE(bench.row(15).find("Ｖｅｒ２．４"), std::string::npos);
  for (int row : {11, 12, 14, 16, 17, 18}) {
    const std::string text = bench.row(row);
    EXPECT_EQ(text.find_first_not_of(' ', 12), text.find("┃", 12)) << "blank inside, row " << row;
  }
}

TEST(LayoutTest, TitleLettersBlinkInRowColoursOrWhiteInCrtMode) {
  const char kBlinkCodes[] = "1234567";  // blink, red .. white
  for (int16_t crt : {0, 1}) {
    SCOPED_TRACE(crt);
    test_support::Bench bench;
    show_title(bench, crt);
    for (int row = 4; row <= 10; ++row) {
      const char code = crt ? '7' : kBlinkCodes[row - 4];
      EXPECT_EQ(attribute_row(bench, row).substr(13, 50), std::string(50, code)) << row;
      EXPECT_EQ(attribute_row(bench, row).substr(9, 4), "wwww") << row;
    }
    EXPECT_EQ(attribute_row(bench, 15).substr(19, 22), std::string(22, 'g'));  // line24
  }
}

TEST(LayoutTest, TitleScreenEndsOnAClearScreenWithTheCursorShown) {
  test_support::Bench bench;
  bench.on_machine([] {
    config_reset();
    morse_reset();
    char call[] = "jr1xyz";
    title_screen(call);
    std::fflush(dos_stdout);
  });
  const std::string text = bench.screen_text();
  EXPECT_EQ(text.find_first_not_of(" \n"), std::string::npos);
  EXPECT_TRUE(bench.machine->screen().cursor_visible);
}

}  // namespace
