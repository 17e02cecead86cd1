#include "platform/host/renderer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using host::Renderer;
using host::Style;

constexpr int kRows = 25, kColumns = 80;

// Sets a row's cells from ASCII text (the rest of the row blank).
void set_text(Renderer& r, int row, const std::string& text, Style style = {}) {
  for (int column = 0; column < kColumns; ++column)
    r.set_cell(row, column, column < static_cast<int>(text.size()) ? static_cast<char32_t>(text[column]) : U' ', 1,
               style);
}

// A renderer whose first frame has been sent, with the cursor hidden.
Renderer drawn() {
  Renderer r(kRows, kColumns, host::Capabilities::ansi());
  r.set_cursor(0, 0, false);
  EXPECT_FALSE(r.frame().empty());
  return r;
}

TEST(Renderer, TheFirstFrameClearsAndDrawsThenNothingChangedSendsNothing) {
  Renderer r(kRows, kColumns, host::Capabilities::ansi());
  set_text(r, 2, "RED TEXT", Style{.colour = 1});
  r.set_cursor(0, 0, false);
  const std::string first = r.frame();
  EXPECT_EQ(first.rfind("\x1b[m\x1b[H\x1b[2J", 0), 0u);
  EXPECT_NE(first.find("\x1b[31mRED TEXT"), std::string::npos);  // one colour change for the run
  EXPECT_EQ(first.find("\x1b[?25l"), first.rfind("\x1b[?25l"));
  EXPECT_EQ(r.frame(), "");
  set_text(r, 2, "RED TEXT", Style{.colour = 1});  // set again, the same
  EXPECT_EQ(r.frame(), "");
}

TEST(Renderer, SendsOnlyWhatChangedWithTheStyleAndCursorOnlyWhereTheyChange) {
  const struct {
    const char* name;
    void (*change)(Renderer&);
    const char* bytes;
  } cases[] = {
      {"one cell, same style", [](Renderer& r) { r.set_cell(3, 10, U'K', 1, Style{}); }, "\x1b[4;11HK"},
      {"two cells apart by a short gap",
       [](Renderer& r) {
         r.set_cell(3, 10, U'A', 1, Style{});
         r.set_cell(3, 13, U'B', 1, Style{});
       },
       "\x1b[4;11HA  B"},
      {"another colour", [](Renderer& r) { r.set_cell(0, 0, U'X', 1, Style{.colour = 2}); }, "\x1b[1;1H\x1b[32mX"},
      {"reverse on", [](Renderer& r) { r.set_cell(0, 0, U'X', 1, Style{.reverse = true}); }, "\x1b[1;1H\x1b[7mX"},
      {"a blank keeps the colour in force",
       [](Renderer& r) {
         r.set_cell(0, 0, U'X', 1, Style{.colour = 2});
         r.set_cell(0, 1, U' ', 1, Style{.colour = 5});
         r.set_cell(0, 2, U'Y', 1, Style{.colour = 2});
       },
       "\x1b[1;1H\x1b[32mX Y"},
      {"the cursor shown", [](Renderer& r) { r.set_cursor(5, 6, true); }, "\x1b[?25h\x1b[6;7H"},
      {"a wide glyph", [](Renderer& r) {
         r.set_cell(1, 4, U'亜', 2, Style{});
         r.set_cell(1, 5, U' ', 0, Style{});
       }, "\x1b[2;5H\xe4\xba\x9c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Renderer r = drawn();
    c.change(r);
    EXPECT_EQ(r.frame(), c.bytes);
    EXPECT_EQ(r.frame(), "");
  }
}

TEST(Renderer, ACharacterTypedAfterTheLastCostsAStepBackTheCharacterAndTheMark) {
  // The traffic window: a character replaces the cursor mark, which moves on.
  Renderer r = drawn();
  r.set_cell(5, 0, U'C', 1, Style{});
  r.set_cell(5, 1, U'█', 1, Style{});
  r.frame();
  r.set_cell(5, 1, U'Q', 1, Style{});
  r.set_cell(5, 2, U'█', 1, Style{});
  EXPECT_EQ(r.frame(), "\bQ\xe2\x96\x88");
}

TEST(Renderer, AChangeElsewhereInTheSameFrameGoesThereAndBackWithTheSavedCursor) {
  // The title clock's second changes as a character comes in.
  Renderer r = drawn();
  r.set_cell(0, 68, U'1', 1, Style{.reverse = true});
  r.set_cell(5, 0, U'C', 1, Style{.colour = 6});
  r.set_cell(5, 1, U'█', 1, Style{.colour = 6});
  r.frame();
  r.set_cell(0, 68, U'2', 1, Style{.reverse = true});
  r.set_cell(5, 1, U'Q', 1, Style{.colour = 6});
  r.set_cell(5, 2, U'█', 1, Style{.colour = 6});
  EXPECT_EQ(r.frame(), "\x1b" "7\x1b[1;69H\x1b[39;49m\x1b[7m2\x1b" "8\bQ\xe2\x96\x88");
  // Alone, the clock is reached directly.
  r.set_cell(0, 68, U'3', 1, Style{.reverse = true});
  EXPECT_EQ(r.frame(), "\x1b[1;69H\x1b[39;49m\x1b[7m3");
}

TEST(Renderer, AWindowThatScrolledIsScrolledOnTheTerminal) {
  Renderer r(kRows, kColumns, host::Capabilities::ansi());
  r.set_cursor(0, 0, false);
  for (int row = 1; row <= 21; ++row) set_text(r, row, "line " + std::to_string(row));
  set_text(r, 22, "ruler");
  r.frame();
  // Rows 2..21 move up by one; row 21 gets a new line.
  for (int row = 1; row <= 20; ++row) set_text(r, row, "line " + std::to_string(row + 1));
  set_text(r, 21, "new");
  const std::string bytes = r.frame();
  EXPECT_EQ(bytes.rfind("\x1b[2;22r", 0), 0u) << bytes;  // the window's rows, not the ruler
  EXPECT_EQ(bytes.find("line"), std::string::npos) << bytes;  // nothing that moved is drawn again
  EXPECT_EQ(bytes.find("ruler"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("new"), std::string::npos) << bytes;
  EXPECT_LT(bytes.size(), 40u) << bytes;
  EXPECT_EQ(r.frame(), "");
  // The line being written moves with the rest, its cursor mark gone; the
  // region stays set for the next scroll.
  set_text(r, 21, "abc");
  r.set_cell(21, 3, U'█', 1, Style{});
  r.frame();
  for (int row = 1; row <= 19; ++row) set_text(r, row, "line " + std::to_string(row + 2));
  set_text(r, 20, "abc");
  set_text(r, 21, "");
  r.set_cell(21, 0, U'█', 1, Style{});
  const std::string next = r.frame();
  EXPECT_EQ(next.find("\x1b[2;22r"), std::string::npos) << next;
  EXPECT_EQ(next.find("abc"), std::string::npos) << next;
  EXPECT_LE(next.size(), 9u) << next;  // the old mark wiped, one line scrolled, the new mark
  EXPECT_EQ(r.frame(), "");
  EXPECT_EQ(r.release(), "\x1b[m\x1b[1;25r\x1b[?25h");
}

TEST(Renderer, InvalidateDrawsEverythingAgain) {
  Renderer r = drawn();
  set_text(r, 0, "TITLE");
  r.frame();
  r.invalidate();
  const std::string bytes = r.frame();
  EXPECT_EQ(bytes.rfind("\x1b[m\x1b[H\x1b[2J", 0), 0u);
  EXPECT_NE(bytes.find("TITLE"), std::string::npos);
  EXPECT_NE(bytes.find("\x1b[?25l"), std::string::npos);
}

}  // namespace
