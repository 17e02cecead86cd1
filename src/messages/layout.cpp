// The terminal screen's fixed frame and the title screen.
#include "messages/layout.h"

#include <cstdio>
#include <cstring>

#include "messages/config.h"
#include "morse/morse.h"
#include "platform/dos.h"
#include "screen/box_chars.h"
#include "screen/console_out.h"

char TitleLine[81];
char MenuTitleLine[81];

// Eight groups of ten half-width characters: four B0h (the half-width
// prolonged-sound mark), '|', four more and the group's digit.
const char Ruler[] =
    "\xB0\xB0\xB0\xB0|\xB0\xB0\xB0\xB0" "1" "\xB0\xB0\xB0\xB0|\xB0\xB0\xB0\xB0" "2"
    "\xB0\xB0\xB0\xB0|\xB0\xB0\xB0\xB0" "3" "\xB0\xB0\xB0\xB0|\xB0\xB0\xB0\xB0" "4"
    "\xB0\xB0\xB0\xB0|\xB0\xB0\xB0\xB0" "5" "\xB0\xB0\xB0\xB0|\xB0\xB0\xB0\xB0" "6"
    "\xB0\xB0\xB0\xB0|\xB0\xB0\xB0\xB0" "7" "\xB0\xB0\xB0\xB0|\xB0\xB0\xB0\xB0" "8";

namespace {

constexpr int16_t kSplashColumn = 10;
constexpr int16_t kSplashFirstRow = 3;
constexpr int16_t kLetterColumn = 14;
constexpr int16_t kLetterFirstRow = 5;
constexpr int16_t kLetterLastRow = 11;
constexpr int kLetterBandStart = 4;  // byte of a splash line
constexpr int kLetterBandBytes = 50;
constexpr int kSplashRows = 22;      // rows 3..23 and the END line

const char kTitle[] = "[ TEKBEN-9801 Ver2.41 ]";
const char kMenuTitle[] = "  MESSAGE/FKY file read";

#define BLANK54 "                                                      "
// A cell of the block letters: the full-width square, or two blanks.
#define X "\x81\xA1"
#define o "  "
// "ＴＥＫＢＥＮ　ＰＣ－９８０１／ＴＮＣ－２３１"
#define NAME_LINE                                                              \
  "\x82\x73\x82\x64\x82\x6A\x82\x61\x82\x64\x82\x6D\x81\x40\x82\x6F\x82\x62" \
  "\x81\x7C\x82\x58\x82\x57\x82\x4F\x82\x50\x81\x5E\x82\x73\x82\x6D\x82\x62" \
  "\x81\x7C\x82\x51\x82\x52\x82\x50"
// "Ｖｅｒ２．４"
#define VERSION_LINE "\x82\x75\x82\x85\x82\x92\x82\x51\x81\x44\x82\x53"

// One line a console row from 3, shown from column 10: the box is 58
// columns wide (rows 3..20), its shadow two columns right and a row lower.
const char SplashTable[kSplashRows][81] = {
    BOX_TL BOX_H27 BOX_TR,                                         // row 3
    BOX_V BLANK54 BOX_V BOX_TR,                                    // row 4
    BOX_V "  " X X X o X X X o X o o X o X X o o X X X o X o o X "  " BOX_V BOX_V,  // row 5
    BOX_V "  " o X o o X o o o X o o X o X o X o X o o o X X o X "  " BOX_V BOX_V,  // row 6
    BOX_V "  " o X o o X o o o X o X o o X o X o X o o o X X o X "  " BOX_V BOX_V,  // row 7
    BOX_V "  " o X o o X X o o X X o o o X X o o X X o o X o X X "  " BOX_V BOX_V,  // row 8
    BOX_V "  " o X o o X o o o X o X o o X o X o X o o o X o X X "  " BOX_V BOX_V,  // row 9
    BOX_V "  " o X o o X o o o X o o X o X o X o X o o o X o o X "  " BOX_V BOX_V,  // row 10
    BOX_V "  " o X o o X X X o X o o X o X X o o X X X o X o o X "  " BOX_V BOX_V,  // row 11
    BOX_V BLANK54 BOX_V BOX_V,                                     // row 12
    BOX_V BLANK54 BOX_V BOX_V,                                     // row 13
    BOX_V "     " NAME_LINE "     " BOX_V BOX_V,                   // row 14
    BOX_V BLANK54 BOX_V BOX_V,                                     // row 15
    BOX_V "                                        " VERSION_LINE "  " BOX_V BOX_V,  // row 16
    BOX_V BLANK54 BOX_V BOX_V,                                     // row 17
    BOX_V BLANK54 BOX_V BOX_V,                                     // row 18
    BOX_V BLANK54 BOX_V BOX_V,                                     // row 19
    BOX_BL BOX_H27 BOX_BR BOX_V,                                   // row 20
    "  " BOX_BL BOX_H27 BOX_BR,                                    // row 21
    "  ",                                                          // row 22
    "  ",                                                          // row 23
    "END",
};

#undef BLANK54
#undef X
#undef o
#undef NAME_LINE
#undef VERSION_LINE

void build_title_lines() {
  std::snprintf(TitleLine, sizeof TitleLine, "%-80s", kTitle);
  char menu[sizeof kTitle + sizeof kMenuTitle];
  std::snprintf(menu, sizeof menu, "%s%s", kTitle, kMenuTitle);
  std::snprintf(MenuTitleLine, sizeof MenuTitleLine, "%-80s", menu);
}

void print_spaces(int count) {
  for (int i = 0; i < count; ++i) std::fputc(' ', dos_stdout);
}

}  // namespace

void draw_frame() {
  clear_screen();  // in the colour in force: the traffic window keeps it
  goto_xy(0, 0);
  set_color(kAttrReverse, ScreenColors.line1);
  std::fprintf(dos_stdout, "%s", TitleLine);
  goto_xy(0, 23);
  set_color(kAttrReverse, ScreenColors.line23);
  std::fprintf(dos_stdout, "%s", Ruler);
  // The ruler's 80 characters left the cursor at the start of row 24.
  set_color(kAttrUnderline, ScreenColors.line24);
  print_spaces(80);
  set_color(kAttrNormal, ScreenColors.line25);
  goto_xy(0, 10);
  cursor_off();
}

void title_screen(char* call) {
  build_title_lines();
  clear_screen();
  set_color(kAttrNormal, ScreenColors.line0);
  cursor_off();
  for (int16_t row = kSplashFirstRow; row - kSplashFirstRow < kSplashRows; ++row) {
    const char* line = SplashTable[row - kSplashFirstRow];
    if (std::strncmp(line, "END", 3) == 0) break;
    goto_xy(kSplashColumn, row);
    std::fprintf(dos_stdout, "%s", line);
  }
  wait_time_of_day(2);
  // The block letters again, blinking, red on row 5 through white on row 11.
  for (int16_t row = kLetterFirstRow; row <= kLetterLastRow; ++row) {
    goto_xy(kLetterColumn, row);
    set_color(kAttrBlink, crtmode != 0 ? kColourWhite : static_cast<int16_t>(kColourRed + row - kLetterFirstRow));
    std::fprintf(dos_stdout, "%.*s", kLetterBandBytes,
                 SplashTable[row - kSplashFirstRow] + kLetterBandStart);
  }
  for (char* c = call; *c; ++c) {
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
  }
  goto_xy(20, 16);
  set_color(kAttrNormal, ScreenColors.line24);
  std::fprintf(dos_stdout, "== my call %s ==", call);
  // The name, and a space for the word gap.
  for (const char* c = "TEKBEN "; *c; ++c) {
    const char letter[2] = {*c, 0};
    morse_char(letter);
  }
  wait_time_of_day(2);
  cursor_on();
  clear_screen();
}
