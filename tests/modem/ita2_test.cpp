/*
 * Checks the ITA2 encoder and decoder against fixed code sequences and against each other. Text
 * goes through a fresh encoder whose codes are drained after the start and after each character,
 * and a fresh decoder turns such codes back into text. Both ends keep a shift state, so the
 * expected codes depend on the characters before them as well as on the one being sent.
 */
#include "modem/ita2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<int> encode(const std::string& text, std::string* carried = nullptr,
                        bool shift_after_space = false) {
  modem::Ita2Encoder encoder;
  encoder.set_shift_after_space(shift_after_space);
  encoder.start();
  std::vector<int> codes;
  uint8_t code;
  while (encoder.next(&code)) codes.push_back(code);
  // One character may yield several codes, such as FIGS then the figure, or CR then LF, so the
  // queue is emptied after each feed.
  for (char c : text) {
    const bool ok = encoder.feed(static_cast<uint8_t>(c));
    if (carried && ok) carried->push_back(c);
    while (encoder.next(&code)) codes.push_back(code);
  }
  return codes;
}

std::string decode(const std::vector<int>& codes, bool unshift_on_space = false) {
  modem::Ita2Decoder decoder;
  decoder.set_unshift_on_space(unshift_on_space);
  std::string text;
  for (int code : codes) {
    // A shift prints nothing and comes back negative; it only changes how later codes are read.
    const int ch = decoder.decode(static_cast<uint8_t>(code));
    if (ch >= 0) text.push_back(static_cast<char>(ch));
  }
  return text;
}

TEST(Ita2, EncodesWithShiftsOnlyWhereNeeded) {
  const struct {
    const char* text;
    std::vector<int> codes;
  } cases[] = {
      {"", {0x1F}},                                // the opening LTRS alone
      {"RY", {0x1F, 0x0A, 0x15}},
      {"E3 3E", {0x1F, 0x01, 0x1B, 0x01, 0x04, 0x01, 0x1F, 0x01}},  // space in both shifts
      {"A\r", {0x1F, 0x03, 0x08, 0x02}},           // CR goes as CR LF
      {"5NN", {0x1F, 0x1B, 0x10, 0x1F, 0x0C, 0x0C}},
      {"?/=", {0x1F, 0x1B, 0x19, 0x1D, 0x1E}},
  };
  for (const auto& c : cases) EXPECT_EQ(encode(c.text), c.codes) << c.text;
}

TEST(Ita2, CarriesLettersFiguresAndPunctuationAndDropsTheRest) {
  const std::string carried_set =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -?:'().,/=+";
  std::string carried;
  const std::vector<int> codes = encode(carried_set, &carried);
  EXPECT_EQ(carried, carried_set);
  EXPECT_EQ(decode(codes), carried_set);

  // LF is refused on its own here, though a fed CR sends one.
  carried.clear();
  encode("!\"#$%&*;<>@[\\]^_`{|}~\x7f\x80\xff\n\x01", &carried);
  EXPECT_EQ(carried, "");
  // The accepted characters are recorded as fed, in lower case, while the codes can only give back
  // capitals.
  std::string lower;
  EXPECT_EQ(decode(encode("cq de ja1abc", &lower)), "CQ DE JA1ABC");
  EXPECT_EQ(lower, "cq de ja1abc");
  EXPECT_EQ(decode(encode("599\r")), "599\r\n");
}

TEST(Ita2, ShiftAfterSpaceReachesReceiversThatUnshiftOnSpace) {
  const struct {
    const char* text;
    std::vector<int> codes;
    const char* printed;
  } cases[] = {
      {"1 2", {0x1F, 0x1B, 0x17, 0x04, 0x1B, 0x13}, "1 2"},
      {"1 A", {0x1F, 0x1B, 0x17, 0x04, 0x1F, 0x03}, "1 A"},
      {"1  \r2", {0x1F, 0x1B, 0x17, 0x04, 0x04, 0x08, 0x02, 0x1B, 0x13}, "1  \r\n2"},
      {"A B", {0x1F, 0x03, 0x04, 0x19}, "A B"},  // letters need nothing again
      {"12", {0x1F, 0x1B, 0x17, 0x13}, "12"},
  };
  // The repeated shift waits for a character that needs it: in the third case both spaces, CR and
  // LF go out before the second FIGS. A receiver that keeps its shift over a space prints the same
  // text, as the extra FIGS changes nothing for it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<int> codes = encode(c.text, nullptr, true);
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(decode(codes, true), c.printed);
    EXPECT_EQ(decode(codes, false), c.printed);
  }
  // Without the shift again, a receiver that unshifts prints letters.
  const std::vector<int> plain = encode("599 001");
  EXPECT_EQ(decode(plain, false), "599 001");
  // Codes 0x16 and 0x17 are 0 and 1 in figures but P and Q in letters.
  EXPECT_EQ(decode(plain, true), "599 PPQ");
}

TEST(Ita2, IdleIsLettersShift) {
  modem::Ita2Encoder encoder;
  encoder.start();
  uint8_t code;
  encoder.feed('1');
  // Sends out the opening LTRS, FIGS and the 1, leaving the encoder in figures before it idles.
  while (encoder.next(&code)) {
  }
  EXPECT_EQ(encoder.idle(), modem::kItaLtrs);
  encoder.feed('2');  // the idle LTRS left letters: FIGS again
  ASSERT_TRUE(encoder.next(&code));
  EXPECT_EQ(code, modem::kItaFigs);
}

}  // namespace
