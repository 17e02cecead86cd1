/*
 * Sends byte strings to the PC-98 console and checks what they leave on the text screen: character
 * cells, attributes, cursor and flags. The bytes go in one at a time, so escape sequences and
 * double-byte characters are put together inside the console, whose state carries over from one
 * send to the next within a test. Results are read from the cells directly or through text and
 * attribute snapshots. Escape sequences count rows and columns from 1, the checks from 0.
 */
#include "platform/pc98/console.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/pc98/screen_snapshot.h"

namespace {

using namespace pc98;

constexpr uint8_t kGreen = kAttrVisible | kAttrGreen;

// The screen is declared before the console because the console is built on it; members are
// constructed in that order.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { screen.reset(); }
  void send(const std::string& bytes) {
    for (char c : bytes) console.write(static_cast<uint8_t>(c));
  }
  // Skips one newline for each row above the wanted one. The snapshot is UTF-8, so offsets into
  // the result are bytes and match columns only while the row is ASCII.
  std::string row_text(int row) {
    const std::string all = snapshot_text(screen);
    size_t start = 0;
    for (int i = 0; i < row; ++i) start = all.find('\n', start) + 1;
    return all.substr(start, all.find('\n', start) - start);
  }
  // One letter stands for a cell's whole attribute: g is green and G green reversed, while blink
  // and underline have characters of their own, such as 1 for red blinking and j for cyan
  // underlined.
  char code(int row, int column) const { return attribute_code(screen.attribute(row, column)); }
  void expect_cursor(int row, int column) const {
    EXPECT_EQ(screen.cursor_row, row);
    EXPECT_EQ(screen.cursor_column, column);
  }
  TextScreen screen;
  Console console{screen};
};

TEST_F(ConsoleTest, CursorPositioning) {
  const struct {
    const char* bytes;
    int row, column;  // 0-based
  } cases[] = {
      {"\x1b[23;0H", 22, 0},  // goto_xy(0, 23): column 0 taken as 1
      {"\x1b[5;0H", 4, 0},    // goto_xy(-3, 5) sends 0
      {"\x1b[1;1H", 0, 0},
      {"\x1b[25;80H", 24, 79},
      {"\x1b[99;200H", 24, 79},  // clipped
      {"\x1b[0;0H", 0, 0},
      {"\x1b[7;12f", 6, 11},
      {"\x1b[9H", 8, 0},
      {"\x1b[;9H", 0, 8},
  };
  for (const auto& c : cases) {
    // Starting away from home shows that a missing parameter means 1 and not the present place:
    // ESC[9H ends in column 0, not 9.
    send("\x1b[10;10H");
    send(c.bytes);
    expect_cursor(c.row, c.column);
  }
  send("\x1b[H");
  expect_cursor(0, 0);
}

TEST_F(ConsoleTest, ClaimedAtFirstClearOrPositioningOnly) {
  // Plain text, a colour, hiding the cursor, erasing a line and a relative move together still
  // leave the screen unclaimed.
  send("usage: x\r\n\x1b[32m\x1b[>5h\x1b[2K\x1b[3B");
  EXPECT_FALSE(screen.claimed);
  send("\x1b[2J");
  EXPECT_TRUE(screen.claimed);
  // Cleared by hand, so that the positioning below is seen to claim the screen without help from
  // the clear.
  screen.claimed = false;
  send("\x1b[3;4H");
  EXPECT_TRUE(screen.claimed);
}

// A 0 clears effects set before it but keeps a colour given in the same sequence: 32;0 is plain
// green, while 7;0 is plain white.
TEST_F(ConsoleTest, SelectGraphicRendition) {
  const struct {
    const char* sgr;
    char code;
  } cases[] = {
      {"\x1b[37;7m", 'W'},    // set_color(7, 37): white reverse
      {"\x1b[32;0m", 'g'},    // set_color(0, 32): green, normal
      {"\x1b[7;32m", 'G'},
      {"\x1b[7;0m", 'w'},     // 0 clears the reverse before it
      {"\x1b[31;5m", '1'},
      {"\x1b[36;4m", 'j'},
      {"\x1b[33;1m", 'y'},    // 1 is ignored
      {"\x1b[35m", 'm'},
      {"\x1b[30m", 'k'},
      {"\x1b[34;7;5;4m", 'S'},  // blue underline blink reverse
      {"\x1b[8m", '.'},
      {"\x1b[m", 'w'},
      {"\x1b[0m", 'w'},
      {"\x1b[32;99m", 'g'},   // unknown parameters change nothing
  };
  for (const auto& c : cases) {
    send("\x1b[31;7m");  // something else first: each sequence starts afresh
    send(c.sgr);
    // The attribute is judged by a character written with it, which also shows that positioning
    // leaves it alone.
    send("\x1b[1;1HX");
    EXPECT_EQ(code(0, 0), c.code) << c.sgr + 1;
  }
}

TEST_F(ConsoleTest, ClearScreenUsesTheAttributeInForceAndHomes) {
  // Cyan reverse is set just before the clear, so the blanked cells must read C, including those
  // the junk had covered.
  send("\x1b[12;30Hjunk\x1b[36;7m\x1b[2J");
  expect_cursor(0, 0);
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      ASSERT_EQ(screen.cell(row, column)[0], 0x20);
      ASSERT_EQ(screen.cell(row, column)[1], 0);
      ASSERT_EQ(code(row, column), 'C');
    }
  }
}

TEST_F(ConsoleTest, EraseInLine) {
  const struct {
    const char* erase;
    const char* left;  // columns 0..9 of the row afterwards
  } cases[] = {
      {"\x1b[0K", "abcd      "}, {"\x1b[K", "abcd      "}, {"\x1b[1K", "     fghij"}, {"\x1b[2K", "          "},
  };
  // The cursor is on the e, column 4. Both partial erases include that cell: 0K leaves abcd, 1K
  // leaves fghij.
  for (const auto& c : cases) {
    send("\x1b[2;1H\x1b[mabcdefghij\x1b[2;5H\x1b[31m");
    send(c.erase);
    EXPECT_EQ(row_text(1).substr(0, 10), c.left) << c.erase + 1;
    expect_cursor(1, 4);
    for (int column = 0; column < 10; ++column) {
      // Erased cells take the red in force at the erase; those kept stay white, as they were
      // written.
      EXPECT_EQ(code(1, column), c.left[column] == ' ' ? 'r' : 'w') << c.erase + 1 << column;
    }
  }
}

TEST_F(ConsoleTest, CursorMovesAreClipped) {
  const struct {
    const char* move;
    int row, column;
  } cases[] = {
      {"\x1b[A", 9, 10},   {"\x1b[3A", 7, 10}, {"\x1b[0A", 9, 10}, {"\x1b[40A", 0, 10},
      {"\x1b[2B", 12, 10}, {"\x1b[40B", 24, 10}, {"\x1b[5C", 10, 15}, {"\x1b[99C", 10, 79},
      {"\x1b[4D", 10, 6},  {"\x1b[99D", 10, 0},
  };
  // From row 10, column 10, a count of 0 moves by one just as a missing count does, and 40 up
  // stops at row 0.
  for (const auto& c : cases) {
    send("\x1b[11;11H");
    send(c.move);
    expect_cursor(c.row, c.column);
  }
}

TEST_F(ConsoleTest, SaveAndRestoreCursorAndAttribute) {
  // The move to row 20 and the green come after the save, so the star shows both undone: it lands
  // at row 3, column 5 in yellow reverse.
  send("\x1b[4;6H\x1b[33;7m\x1b[s\x1b[20;1H\x1b[32m\x1b[u*");
  EXPECT_EQ(screen.cell(3, 5)[0], '*');
  EXPECT_EQ(code(3, 5), 'Y');
}

TEST_F(ConsoleTest, CursorVisibilityAndFunctionKeyRow) {
  send("\x1b[>5h");
  EXPECT_FALSE(screen.cursor_visible);
  // The function key row's sequences are swallowed without a trace: A lands in column 0 and the
  // cursor stays hidden.
  send("\x1b[>1h\x1b[>1lA");
  EXPECT_FALSE(screen.cursor_visible);
  EXPECT_EQ(row_text(0).substr(0, 2), "A ");
  send("\x1b[>5l");
  EXPECT_TRUE(screen.cursor_visible);
}

TEST_F(ConsoleTest, DrawFrameLikeSequence) {
  send("\x1b[33;0m\x1b[2J");
  send("\x1b[0;0H\x1b[37;7m");
  // The title's 23 characters and 57 blanks fill the 80 columns exactly, so the cursor moves on to
  // row 1.
  send(std::string("[ TEKBEN-9801 Ver2.41 ]") + std::string(57, ' '));
  expect_cursor(1, 0);
  std::string ruler;
  // A group is four bars, a divider, four bars and a digit, 10 bytes; eight of them make a full
  // row.
  for (int group = 1; group <= 8; ++group) {
    ruler += "\xb0\xb0\xb0\xb0|\xb0\xb0\xb0\xb0";
    ruler += static_cast<char>('0' + group);
  }
  ASSERT_EQ(ruler.size(), 80u);
  send("\x1b[23;0H\x1b[36;7m" + ruler);
  expect_cursor(23, 0);  // the ruler leaves the cursor on the next row
  send("\x1b[32;4m" + std::string(80, ' '));
  expect_cursor(24, 0);
  send("\x1b[37;0m\x1b[10;0H\x1b[>5h");

  EXPECT_EQ(row_text(0), "[ TEKBEN-9801 Ver2.41 ]" + std::string(57, ' '));
  EXPECT_EQ(row_text(22), "ｰｰｰｰ|ｰｰｰｰ1ｰｰｰｰ|ｰｰｰｰ2ｰｰｰｰ|ｰｰｰｰ3ｰｰｰｰ|ｰｰｰｰ4ｰｰｰｰ|ｰｰｰｰ5ｰｰｰｰ|ｰｰｰｰ6ｰｰｰｰ|ｰｰｰｰ7ｰｰｰｰ|ｰｰｰｰ8");
  // A row takes 81 characters here, 80 codes and a newline, so row n starts at n * 81.
  const std::string attributes = snapshot_attributes(screen);
  EXPECT_EQ(attributes.substr(0, 81), std::string(80, 'W') + "\n");
  EXPECT_EQ(attributes.substr(5 * 81, 81), std::string(80, 'y') + "\n");  // the window keeps the clear's colour
  EXPECT_EQ(attributes.substr(22 * 81, 81), std::string(80, 'C') + "\n");
  EXPECT_EQ(attributes.substr(23 * 81, 81), std::string(80, 'e') + "\n");
  // The last row still has the clear's yellow: filling row 23 moved the cursor there but wrote
  // nothing in it.
  EXPECT_EQ(attributes.substr(24 * 81, 81), std::string(80, 'y') + "\n");
  EXPECT_EQ(console.attribute(), kAttrWhite);
  expect_cursor(9, 0);
  EXPECT_FALSE(screen.cursor_visible);
}

TEST_F(ConsoleTest, ControlCodes) {
  // After abc the cursor is in column 7. Two backspaces take it to 5, where X replaces the b; the
  // c stays, as a backspace erases nothing.
  send("\x1b[3;5Habc\x08\x08X");
  EXPECT_EQ(row_text(2).substr(0, 8), "    aXc ");
  send("\r");
  expect_cursor(2, 0);
  send("\x08");
  expect_cursor(2, 0);  // no wrap back
  send("\t");
  expect_cursor(2, 8);
  send("\t");
  expect_cursor(2, 16);
  // From column 78 the next tab stop would be 80, past the edge, so the tab goes to the start of
  // the next row.
  send("\x1b[3;79H\t");
  expect_cursor(3, 0);
  send("\x1b[3;3H\n");
  expect_cursor(3, 0);  // line feed starts a new line
  send("\x1b[4;3H\a");
  expect_cursor(3, 2);
  send("\x01\x1c");  // other controls are stored and shown as glyphs
  EXPECT_EQ(screen.cell(3, 2)[0], 0x01);
  // Ten bytes cover six columns here, since the two glyphs take three bytes each in UTF-8.
  EXPECT_EQ(row_text(3).substr(0, 10), "  ␁→  ");
}

TEST_F(ConsoleTest, ShiftJisWidths) {
  send("\x1b[1;1H\x88\x9f");  // 亜: two cells
  expect_cursor(0, 2);
  send("\x86\xa3");  // ━ from NEC row 12: two cells
  expect_cursor(0, 4);
  send("\x85\x60");  // NEC row 9: one cell
  expect_cursor(0, 5);
  send("\xb1");  // half-width katakana: one cell
  expect_cursor(0, 6);
  // Both cells of a wide character hold the same byte pair. The row 9 character keeps its two
  // bytes in a single cell, and the katakana has 0 as its second byte.
  const uint8_t expected[][2] = {{0x88, 0x9f}, {0x88, 0x9f}, {0x86, 0xa3}, {0x86, 0xa3}, {0x85, 0x60}, {0xb1, 0}};
  for (int column = 0; column < 6; ++column) {
    EXPECT_EQ(screen.cell(0, column)[0], expected[column][0]) << column;
    EXPECT_EQ(screen.cell(0, column)[1], expected[column][1]) << column;
  }
  EXPECT_EQ(row_text(0).substr(0, 11), "亜━Aｱ ");
}

TEST_F(ConsoleTest, LeadByteWithoutTrailIsStoredAsItsCode) {
  // 0x0d cannot be a trail byte, so the lead byte is stored alone and the CR acts as usual: it
  // returns to column 0, where Z overwrites the lead.
  send("\x1b[1;1H\x81\x0dZ");
  EXPECT_EQ(screen.cell(0, 0)[0], 'Z');  // the CR was taken afresh
  // Here the ESC interrupts the pair and its sequence moves to the next row, so the lone 0x81
  // remains to be seen.
  send("\x1b[1;1H\x81\x1b[2;1HQ");
  EXPECT_EQ(screen.cell(0, 0)[0], 0x81);
  EXPECT_EQ(screen.cell(0, 0)[1], 0);
  EXPECT_EQ(screen.cell(1, 0)[0], 'Q');
}

TEST_F(ConsoleTest, WrapAndScroll) {
  // x and y fill columns 78 and 79 of the last row, which then moves up to row 23 and leaves z at
  // the start of the new one.
  send("\x1b[31m\x1b[1;1Htop\x1b[25;79Hxyz");
  expect_cursor(24, 1);  // 'z' wrapped, scrolling the screen up
  EXPECT_EQ(row_text(23).substr(77, 3), " xy");
  EXPECT_EQ(row_text(24).substr(0, 2), "z ");
  EXPECT_EQ(row_text(0).substr(0, 3), "   ");  // "top" scrolled away
  // A line feed in the last row scrolls as well, and the fresh row takes the green in force, not
  // the red of the text before.
  send("\x1b[32m\x1b[25;1H\n");
  EXPECT_EQ(row_text(23).substr(0, 2), "z ");
  EXPECT_EQ(row_text(24), std::string(80, ' '));
  for (int column = 0; column < kTextColumns; ++column) ASSERT_EQ(code(24, column), 'g');
  EXPECT_EQ(screen.cell(24, 0)[0], 0x20);

  // A double-byte character never straddles the edge.
  send("\x1b[5;80H\x88\x9f");
  // One column is too few for the pair, so it goes whole to row 5, columns 0 and 1.
  expect_cursor(5, 2);
  EXPECT_EQ(screen.cell(4, 79)[0], 0);  // left as it was
  EXPECT_EQ(screen.cell(5, 0)[0], 0x88);
  EXPECT_EQ(screen.cell(5, 1)[1], 0x9f);
  // With two columns left it just fits, in 78 and 79, and the cursor moves on to the next row.
  send("\x1b[5;79H\x88\x9f");
  expect_cursor(5, 0);
  EXPECT_EQ(screen.cell(4, 78)[0], 0x88);
  EXPECT_EQ(screen.cell(4, 79)[0], 0x88);
}

TEST_F(ConsoleTest, MalformedSequencesResetCleanly) {
  const char* cases[] = {
      "\x1b(B",        // not a CSI: the "(" is dropped, "B" is text
      "\x1b[12\x01",   // a control inside the parameters
      "\x1b[?25l",     // '?' is not part of this console
      "\x1b[3>4H",     // '>' after a parameter
      "\x1b[12;34y",   // an unknown final byte
      "\x1b\x1b[5;5H", // ESC starts afresh
  };
  for (const char* c : cases) {
    // Both are reset, so that no case inherits a half-read sequence or an attribute from the one
    // before.
    screen.reset();
    console.reset();
    send("\x1b[3;3H");
    send(c);
    send("ok");
    // The cases print at different places, so the text is looked for two columns back from where
    // the cursor ended.
    const int row = screen.cursor_row, column = screen.cursor_column - 2;
    EXPECT_EQ(screen.cell(row, column)[0], 'o') << c + 1;
    EXPECT_EQ(screen.cell(row, column + 1)[0], 'k') << c + 1;
    EXPECT_EQ(code(row, column), 'w') << c + 1;
  }
  screen.reset();
  // The loop accepts ok wherever it lands; this fixed position shows that the sequence after the
  // second ESC is obeyed in full.
  send("\x1b\x1b[5;5Hok");
  EXPECT_EQ(screen.cell(4, 4)[0], 'o');
}

TEST_F(ConsoleTest, ParameterListIsBounded) {
  std::string long_list = "\x1b[";
  for (int i = 0; i < 100; ++i) long_list += "31;";
  // Had this 7 counted, the code would be R for reverse; a plain r shows that it was dropped.
  long_list += "7;99999999999999999999m";
  send(long_list + "A");
  EXPECT_EQ(code(0, 0), 'r');  // the parameters past the array are dropped
  // A number too large for an integer must still clip to the last row and not wrap round to some
  // other value.
  send("\x1b[99999999999999999999;5H");
  expect_cursor(24, 4);
  // The seven 1s are ignored and change nothing, so the reverse can come from the eighth parameter
  // alone. B lands at row 24, column 4, where the sequence before left the cursor.
  std::string eight = "\x1b[1;1;1;1;1;1;1;7mB";  // the eighth still counts
  send(eight);
  EXPECT_EQ(code(24, 4), 'W');
}

}  // namespace
