/*
 * Checks the character tables at the edges of their ranges, where a wrong bound would show first.
 * Codes are decoded to Unicode glyphs, from single bytes and from Shift-JIS pairs, and glyphs are
 * turned back into bytes, UTF-8 or a plain ASCII substitute. Input that has no glyph must give
 * kReplacement, and a character that cannot be encoded must give a length of 0.
 */
#include "platform/charset/charset.h"

#include <gtest/gtest.h>

namespace {

TEST(AnkGlyph, MapsEachRangeOfTheSingleByteSet) {
  const struct {
    uint8_t code;
    char32_t glyph;
  } cases[] = {
      {0x00, U' '},    {0x01, U'␁'},  {0x1B, U'␛'},  {0x1C, U'→'},  {0x1D, U'←'},  {0x1E, U'↑'},
      {0x1F, U'↓'},    {0x20, U' '},  {0x41, U'A'},  {0x5C, U'\\'}, {0x7E, U'~'},  {0x7F, U' '},
      {0x80, U'▁'},    {0x87, U'█'},  {0x8F, U'┼'},  {0x95, U'─'},  {0x9F, U'╯'},  {0xA0, U' '},
      {0xA1, U'｡'},    {0xA5, U'･'},  {0xB0, U'ｰ'},  {0xDF, U'ﾟ'},  {0xE0, U'═'},  {0xE8, U'♠'},
      {0xF0, U'╳'},    {0xF1, U'¥'},  {0xF7, U's'},  {0xF8, U' '},  {0xFC, U'\\'}, {0xFF, U' '},
  };
  for (const auto& c : cases) EXPECT_EQ(charset::ank_glyph(c.code), c.glyph) << std::hex << int(c.code);
}

TEST(AnkGlyph, EveryCodeHasAGlyph) {
  for (int code = 0; code < 256; ++code) {
    const char32_t g = charset::ank_glyph(static_cast<uint8_t>(code));
    // Control codes must come out as something visible or a blank, not as raw control characters.
    EXPECT_GE(g, U' ') << code;
    EXPECT_NE(g, charset::kReplacement) << code;
  }
}

TEST(ShiftJis, LeadAndTrailBytes) {
  EXPECT_FALSE(charset::sjis_lead(0x80));
  EXPECT_TRUE(charset::sjis_lead(0x81));
  EXPECT_TRUE(charset::sjis_lead(0x9F));
  // 0xA0 to 0xDF are single-byte codes, including the half-width katakana, so they split the lead
  // bytes into two ranges.
  EXPECT_FALSE(charset::sjis_lead(0xA0));
  EXPECT_FALSE(charset::sjis_lead(0xDF));
  EXPECT_TRUE(charset::sjis_lead(0xE0));
  EXPECT_TRUE(charset::sjis_lead(0xFC));
  EXPECT_FALSE(charset::sjis_lead(0xFD));
  EXPECT_FALSE(charset::sjis_trail(0x3F));
  EXPECT_TRUE(charset::sjis_trail(0x40));
  EXPECT_FALSE(charset::sjis_trail(0x7F));
  EXPECT_TRUE(charset::sjis_trail(0xFC));
  EXPECT_FALSE(charset::sjis_trail(0xFD));
}

TEST(ShiftJis, OneCellOnlyForNecRowsNineToEleven) {
  EXPECT_FALSE(charset::sjis_one_cell(0x84, 0xFC));
  EXPECT_TRUE(charset::sjis_one_cell(0x85, 0x40));
  EXPECT_TRUE(charset::sjis_one_cell(0x86, 0x9E));
  // Each lead byte covers two rows, the second starting at trail 0x9F. Lead 0x86 is therefore row
  // 11 up to 0x9E and row 12, two cells wide, from 0x9F.
  EXPECT_FALSE(charset::sjis_one_cell(0x86, 0x9F));
  EXPECT_FALSE(charset::sjis_one_cell(0x86, 0xA3));
}

TEST(ShiftJis, Glyphs) {
  const struct {
    uint8_t lead, trail;
    char32_t glyph;
  } cases[] = {
      {0x88, 0x9F, U'亜'}, {0x81, 0xA1, U'■'}, {0x82, 0x60, U'Ａ'}, {0x82, 0x75, U'Ｖ'},
      {0x86, 0xA2, U'─'},  {0x86, 0xA3, U'━'}, {0x86, 0xA5, U'┃'}, {0x86, 0xB1, U'┏'},
      {0x86, 0xB5, U'┓'},  {0x86, 0xB9, U'┗'}, {0x86, 0xBD, U'┛'}, {0x86, 0xED, U'╋'},
      {0x85, 0x40, U'!'},  {0x85, 0x60, U'A'}, {0x85, 0x9E, U'~'}, {0x85, 0x9F, U'｡'},
      {0x85, 0xDD, U'ﾟ'},  {0x85, 0xDE, charset::kReplacement}, {0x86, 0x40, charset::kReplacement},   {0x86, 0xEE, charset::kReplacement},
      {0x81, 0x3F, charset::kReplacement}, {0xA0, 0x40, charset::kReplacement},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(charset::sjis_glyph(c.lead, c.trail), c.glyph) << std::hex << int(c.lead) << int(c.trail);
  }
}

TEST(ShiftJis, EncodeIsTheInverseOfDecode) {
  uint8_t out[2] = {};
  ASSERT_EQ(charset::sjis_encode(U'亜', out), 2);
  EXPECT_EQ(out[0], 0x88);
  EXPECT_EQ(out[1], 0x9F);
  // Half-width katakana encode to their single byte, not to a pair; only the returned number of
  // bytes in `out` counts.
  ASSERT_EQ(charset::sjis_encode(U'ｱ', out), 1);
  EXPECT_EQ(out[0], 0xB1);
  ASSERT_EQ(charset::sjis_encode(U'a', out), 1);
  EXPECT_EQ(out[0], 'a');
  EXPECT_EQ(charset::sjis_encode(U'😀', out), 0);
}

TEST(Utf8, EncodesEveryLength) {
  std::string s;
  charset::append_utf8(s, U'A');
  charset::append_utf8(s, U'¥');
  charset::append_utf8(s, U'亜');
  charset::append_utf8(s, U'😀');
  // A lone surrogate is not a valid character, so U+FFFD is appended in its place.
  charset::append_utf8(s, 0xD800);
  EXPECT_EQ(s, "A¥亜😀\xEF\xBF\xBD");
}

}  // namespace

namespace {

TEST(SecondCellFiller, ContinuesALinePieceWithAnArmToTheRight) {
  // Only an arm to the right carries on into the second cell, in its own weight: '┌' gives '─' and
  // '╋' gives '━', but '┐' gives a blank.
  const struct {
    char32_t glyph, filler;
  } cases[] = {
      {U'─', U'─'}, {U'━', U'━'}, {U'│', U' '}, {U'┌', U'─'}, {U'┐', U' '}, {U'├', U'─'},
      {U'┤', U' '}, {U'┼', U'─'}, {U'╋', U'━'}, {U'┄', U'┄'}, {U'╌', U' '}, {U'■', U' '}, {U'A', U' '},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.glyph));
    EXPECT_EQ(charset::second_cell_filler(c.glyph), c.filler);
  }
}

}  // namespace

namespace {

TEST(AsciiStandIn, EachKindOfGlyphHasOne) {
  // Several glyphs share one substitute, so this cannot be reversed: '↑', '▲' and '␁' all show as
  // '^'. Full-width letters keep their letter, while kana and kanji become '?'.
  const struct {
    char32_t glyph;
    char shown;
  } cases[] = {
      {U'A', 'A'},     {U'─', '-'},     {U'━', '-'}, {U'│', '|'}, {U'┏', '+'}, {U'╋', '+'},
      {U'←', '<'},     {U'→', '>'},     {U'↑', '^'}, {U'↓', 'v'}, {U'▲', '^'}, {U'█', '#'},
      {U'■', '#'},     {U'ｰ', '-'},     {U'ｱ', '?'}, {U'亜', '?'}, {U'Ａ', 'A'}, {U'␁', '^'},
      {U'¥', 'Y'},     {U'\u3000', ' '}, {charset::kReplacement, '?'},
  };
  for (const auto& c : cases) EXPECT_EQ(charset::ascii_stand_in(c.glyph), c.shown) << static_cast<uint32_t>(c.glyph);
}

}  // namespace
