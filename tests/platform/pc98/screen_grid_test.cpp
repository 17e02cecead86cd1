#include "platform/pc98/screen_grid.h"

#include <gtest/gtest.h>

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

}  // namespace
