/*
 * Checks the conversion of UTF-8 text to Shift-JIS and the choice of files by name. The converter
 * returns a value only when the whole text is valid UTF-8 and goes beyond ASCII.
 */
#include "platform/pc98/utf8_text.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8Text, ValidUtf8BeyondAsciiBecomesShiftJis) {
  struct Case {
    const char* what;
    std::string in;
    bool converted;
    std::string out;
    // Counts characters, not bytes: é has two bytes and the symbol four, but each becomes one '?',
    // giving 2.
    size_t unmapped;
  };
  const Case cases[] = {
      {"ASCII stays", "TITLE\r\nMy set\r\n", false, "", 0},
      {"Shift-JIS stays", "TITLE\n\x8f\x49\x97\xb9\n", false, "", 0},
      {"half-width katakana in Shift-JIS stays", "\xb1\xb2\xb3\n", false, "", 0},
      {"kanji", "TITLE\n\xe7\xb5\x82\xe4\xba\x86\n", true, "TITLE\n\x8f\x49\x97\xb9\n", 0},
      {"katakana and half-width katakana", "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88 \xef\xbd\xb1", true,
       "\x83\x65\x83\x58\x83\x67 \xb1", 0},
      {"a byte-order mark is dropped", "\xef\xbb\xbf" "CQ\n", true, "CQ\n", 0},
      {"characters without a CP932 code", "caf\xc3\xa9 \xf0\x9f\x93\xbb!", true, "caf? ?!", 2},
      {"an overlong form is no UTF-8", "\xc0\x80\xe7\xb5\x82", false, "", 0},
      {"a surrogate is no UTF-8", "\xed\xa0\x80\xe7\xb5\x82", false, "", 0},
      {"a cut-off character is no UTF-8", "\xe7\xb5\x82\xe7\xb5", false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<pc98::ShiftJisText> got = pc98::utf8_to_shift_jis(c.in);
    ASSERT_EQ(got.has_value(), c.converted);
    // Without a result there is nothing to compare; out and unmapped are unused in those cases.
    if (!got) continue;
    EXPECT_EQ(got->bytes, c.out);
    EXPECT_EQ(got->unmapped, c.unmapped);
  }
}

TEST(Utf8Text, TheProgramsTextFilesByName) {
  for (const char* name : {"CONTEST.RTY", "contest.rty", "a.Rty", "tekben.cfg", "TNC231.CFG", "dir/x.rty"})
    EXPECT_TRUE(pc98::is_program_text_file(name)) << name;
  // Only the last path component counts, so tekben.cfg as a directory does not match, and .rty
  // needs a name before it.
  for (const char* name : {".rty", "x.rty.bak", "note.txt", "260101.log", "rty", "tekben.cfg/x"})
    EXPECT_FALSE(pc98::is_program_text_file(name)) << name;
}

}  // namespace
