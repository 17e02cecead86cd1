/*
 * Checks the two text dumps of the screen: one shows the glyphs, the other a single character for
 * each cell's attribute. Both are split into rows, so a test can address a row by its index.
 */
#include "platform/pc98/screen_snapshot.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "support/text_screen_test.h"

namespace {

// The newline that ends the last row yields no extra empty entry, so 25 terminated rows give
// exactly 25 strings.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

class ScreenTextTest : public test_support::TextScreenTest {};

TEST_F(ScreenTextTest, BlankScreenIsTwentyFiveLinesOfSpaces) {
  const auto text = pc98::snapshot_text(screen);
  const auto rows = lines(text);
  ASSERT_EQ(rows.size(), 25u);
  for (const auto& row : rows) EXPECT_EQ(row, std::string(80, ' '));
  EXPECT_EQ(text.back(), '\n');
}

TEST_F(ScreenTextTest, CellsBecomeGlyphs) {
  put(0, 0, 'A');
  put(0, 1, 0xB0);
  put(0, 2, 0x87);
  put(0, 3, 0x88, 0x9F);  // 亜 over two cells
  put(0, 4, 0x88, 0x9F);
  put(0, 5, 0x85, 0x60);  // row 9 'A', one cell
  put(0, 6, 0x86, 0xA3);  // ━, a lone left half
  put(0, 8, 0x88, 0x9F);  // a lone right half at the end
  put(0, 9, 'z');
  put(0, 79, 0x88, 0x9F);
  const auto row = lines(pc98::snapshot_text(screen))[0];
  // Columns 6 and 8 hold halves without a partner and print as blanks. The 69 spaces cover columns
  // 10 to 78 and the last one is the lone half in column 79. The string has 79 characters for 80
  // cells, since 亜 fills two.
  EXPECT_EQ(row, "Aｰ█亜A   z" + std::string(69, ' ') + " ");
}

TEST_F(ScreenTextTest, AttributeCodes) {
  using namespace pc98;
  const struct {
    uint8_t attribute;
    char code;
  } cases[] = {
      {kAttrWhite, 'w'},
      {kAttrVisible, 'k'},
      {kAttrVisible | kAttrGreen, 'g'},
      {kAttrVisible | kAttrRed | kAttrGreen | kAttrReverse, 'Y'},
      {kAttrVisible | kAttrRed | kAttrBlink, '1'},
      {kAttrVisible | kAttrBlue | kAttrBlink | kAttrReverse, '$'},
      {kAttrVisible | kAttrGreen | kAttrBlue | kAttrUnderline, 'j'},
      {kAttrWhite | kAttrUnderline | kAttrReverse, 'L'},
      {kAttrVisible | kAttrRed | kAttrBlue | kAttrUnderline | kAttrBlink, 't'},
      {kAttrWhite & ~kAttrVisible, '.'},
  };
  for (const auto& c : cases) EXPECT_EQ(attribute_code(c.attribute), c.code) << int(c.attribute);
  // The 64 visible combinations have 64 distinct codes.
  std::string seen;
  // Steps of 2 leave out bit 0, the visible bit, which is set below instead.
  for (int a = 0; a < 256; a += 2) {
    const uint8_t attribute = static_cast<uint8_t>((a & ~kAttrVerticalLine) | kAttrVisible);
    // Skipping the vertical line halves the 128 values to 64; without this, masking the bit would
    // produce codes already seen.
    if (a & kAttrVerticalLine) continue;
    const char code = attribute_code(attribute);
    EXPECT_EQ(seen.find(code), std::string::npos) << int(attribute);
    seen += code;
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST_F(ScreenTextTest, AttributeSnapshotIsOneCodePerCell) {
  screen.attribute(3, 7) = pc98::kAttrWhite | pc98::kAttrReverse;
  const auto rows = lines(pc98::snapshot_attributes(screen));
  ASSERT_EQ(rows.size(), 25u);
  // The row lengths are asserted because the checks below index into a row.
  for (const auto& row : rows) ASSERT_EQ(row.size(), 80u);
  EXPECT_EQ(rows[3][7], 'W');
  EXPECT_EQ(rows[3][6], 'w');
  EXPECT_EQ(rows[3][8], 'w');
}

}  // namespace
