#include "platform/pc98/screen_grid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "support/text_screen_test.h"

namespace {

class ScreenGridTest : public test_support::TextScreenTest {
 protected:
  pc98::ScreenGrid grid;
};

TEST_F(ScreenGridTest, CellsBecomeGlyphsWithTheirWidths) {
  put(0, 0, 'A');
  put(0, 1, 0x95);        // ─, one cell
  put(0, 2, 0x88, 0x9F);  // 亜 over two cells
  put(0, 3, 0x88, 0x9F);
  put(0, 4, 0x85, 0x60);  // a one-cell double-byte code: 'A' again
  put(0, 5, 0x88, 0x9F);  // half a pair
  put(0, 79, 0x88, 0x9F);  // half a pair at the row's end
  const host::CellGrid& g = grid.refresh(screen);
  const struct {
    int column;
    char32_t glyph;
    int width;
  } cases[] = {{0, U'A', 1}, {1, U'─', 1}, {2, U'亜', 2}, {3, U' ', 0}, {4, U'A', 1},
               {5, U' ', 1}, {6, U' ', 1}, {79, U' ', 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    EXPECT_EQ(g.at(0, c.column).glyph, c.glyph);
    EXPECT_EQ(g.at(0, c.column).width, c.width);
  }
}

TEST_F(ScreenGridTest, AttributesBecomeStylesAndTheCursorAndClaimFollow) {
  screen.attribute(1, 0) = pc98::kAttrRed | pc98::kAttrReverse | pc98::kAttrVisible;
  screen.attribute(1, 1) = pc98::kAttrWhite | pc98::kAttrBlink | pc98::kAttrUnderline;
  screen.attribute(1, 2) = pc98::kAttrGreen;  // secret
  screen.cursor_row = 4;
  screen.cursor_column = 9;
  screen.cursor_visible = false;
  screen.claimed = true;
  const host::CellGrid& g = grid.refresh(screen);
  EXPECT_EQ(g.at(1, 0).style, (host::Style{.colour = 1, .reverse = true}));
  EXPECT_TRUE(g.at(1, 0).visible);
  EXPECT_EQ(g.at(1, 1).style, (host::Style{.colour = 7, .blink = true, .underline = true}));
  EXPECT_EQ(g.at(1, 2).style.colour, 2);
  EXPECT_FALSE(g.at(1, 2).visible);
  EXPECT_EQ(g.cursor_row, 4);
  EXPECT_EQ(g.cursor_column, 9);
  EXPECT_FALSE(g.cursor_visible);
  EXPECT_TRUE(g.claimed);
}

TEST_F(ScreenGridTest, ARefreshFollowsEveryChangeOfTheMemory) {
  put(3, 0, 0x88, 0x9F);
  put(3, 1, 0x88, 0x9F);
  grid.refresh(screen);
  put(3, 1, 'B');  // the pair broken: its first half is a blank now
  screen.attribute(24, 79) = pc98::kAttrBlue | pc98::kAttrVisible;
  const host::CellGrid& g = grid.refresh(screen);
  EXPECT_EQ(g.at(3, 0).glyph, U' ');
  EXPECT_EQ(g.at(3, 0).width, 1);
  EXPECT_EQ(g.at(3, 1).glyph, U'B');
  EXPECT_EQ(g.at(3, 1).width, 1);
  EXPECT_EQ(g.at(24, 79).style.colour, 4);
}

// A grid that converts only what changed must show what a fresh grid makes
// of the whole screen, and the columns it names must hold every cell that
// changed: a display sets no others.
TEST_F(ScreenGridTest, OnlyWhatChangedIsConvertedAndTheChangedColumnsHoldEveryChange) {
  std::mt19937 random(23);
  const uint8_t pair_codes[][2] = {{0x88, 0x9F}, {0x85, 0x60}, {0x86, 0xA2}, {0x88, 0xA0}};
  for (int step = 0; step < 3000; ++step) {
    const host::CellGrid before = grid.refresh(screen);
    const int row = static_cast<int>(random() % kTextRows), column = static_cast<int>(random() % kTextColumns);
    switch (random() % 7) {
      case 0: put(row, column, static_cast<uint8_t>(0x20 + random() % 0x60)); break;
      case 1: put(row, column, static_cast<uint8_t>(random()), static_cast<uint8_t>(random())); break;
      case 2:  // a run of one double-byte code: pairs made and broken along it
        for (int i = 0, n = 1 + static_cast<int>(random() % 5); i < n && column + i < kTextColumns; ++i) {
          const auto& code = pair_codes[random() % 2 ? 0 : random() % 4];
          put(row, column + i, code[0], code[1]);
        }
        break;
      case 3: screen.attribute(row, column) = static_cast<uint8_t>(random()); break;
      case 4:  // the traffic window scrolls
        std::memmove(screen.vram + 160, screen.vram + 320, 160 * 20);
        std::memmove(screen.attributes + 80, screen.attributes + 160, 80 * 20);
        std::memset(screen.vram + 21 * 160, 0, 160);
        break;
      case 5:  // a row takes the one below it
        if (row + 1 < kTextRows) {
          std::memcpy(screen.cell(row, 0), screen.cell(row + 1, 0), 160);
          std::memcpy(&screen.attribute(row, 0), &screen.attribute(row + 1, 0), 80);
        }
        break;
      default: break;  // nothing
    }
    SCOPED_TRACE(step);
    const host::CellGrid& after = grid.refresh(screen);
    pc98::ScreenGrid fresh;
    const host::CellGrid& whole = fresh.refresh(screen);
    for (int r = 0; r < kTextRows; ++r) {
      const bool changed = after.row_changes[r] != before.row_changes[r];
      const int first = after.changed_first[r], last = after.changed_last[r];
      if (changed && first <= last) {
        EXPECT_NE(after.at(r, first).width, 0) << "row " << r << " starts in a pair";
        EXPECT_TRUE(last == kTextColumns - 1 || after.at(r, last).width != 2) << "row " << r << " ends in a pair";
      }
      for (int c = 0; c < kTextColumns; ++c) {
        ASSERT_EQ(after.at(r, c), whole.at(r, c)) << "row " << r << " column " << c;
        if (!changed || c < first || c > last) {
          ASSERT_EQ(after.at(r, c), before.at(r, c)) << "row " << r << " column " << c;
        }
      }
    }
  }
}

}  // namespace
