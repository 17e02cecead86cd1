/*
 * Checks the decoder that turns the bytes after an ESC into one key press. Its result has three
 * forms: a known key, an unknown sequence whose length tells the caller how much to skip, or an
 * incomplete one that needs more bytes. The unknown ones are spelled out for a notice by
 * describe_key_sequence().
 */
#include "platform/host/key_sequences.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using host::KeyPress;
using host::KeySequence;

// Takes the sequence without its ESC, so the lengths checked below do not count the ESC either.
KeySequence decode(const std::string& after_esc) {
  return host::decode_key_sequence(reinterpret_cast<const uint8_t*>(after_esc.data()),
                                   static_cast<int>(after_esc.size()));
}

TEST(KeySequences, EveryTerminalsSpellingOfTheKeysThisMachineHas) {
  // Terminals disagree on these keys, so several spellings share one value: "OP", "[11~" and "[[A"
  // are all function key 1. The modifier 2, which is Shift, adds ten: "[15;2~" is key 5 shifted
  // and gives 15, the same as a plain "[28~".
  const struct {
    const char* sequence;
    KeyPress::Kind kind;
    int value;
  } cases[] = {
      {"[A", KeyPress::kByte, 0x0B},      {"OB", KeyPress::kByte, 0x0A},     {"[C", KeyPress::kByte, 0x0C},
      {"[D", KeyPress::kByte, 0x08},      {"[H", KeyPress::kByte, 0x1A},     {"[1~", KeyPress::kByte, 0x1A},
      {"[7~", KeyPress::kByte, 0x1A},     {"[3~", KeyPress::kByte, 0x7F},    {"OP", KeyPress::kFunction, 1},
      {"OS", KeyPress::kFunction, 4},     {"[11~", KeyPress::kFunction, 1},  {"[15~", KeyPress::kFunction, 5},
      {"[17~", KeyPress::kFunction, 6},   {"[21~", KeyPress::kFunction, 10}, {"[[A", KeyPress::kFunction, 1},
      {"[[E", KeyPress::kFunction, 5},    {"[1;2P", KeyPress::kFunction, 11}, {"[1;2Q", KeyPress::kFunction, 12},
      {"O2R", KeyPress::kFunction, 13},   {"[15;2~", KeyPress::kFunction, 15}, {"[21;2~", KeyPress::kFunction, 20},
      {"[23~", KeyPress::kFunction, 11},  {"[28~", KeyPress::kFunction, 15}, {"[34~", KeyPress::kFunction, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sequence);
    const KeySequence s = decode(c.sequence);
    ASSERT_EQ(s.result, KeySequence::kKey);
    EXPECT_EQ(s.length, static_cast<int>(std::string(c.sequence).size()));
    EXPECT_EQ(s.key.kind, c.kind);
    EXPECT_EQ(s.key.value, c.value);
  }
}

TEST(KeySequences, OtherKeysAndModifiersAreUnknownAndTakenWhole) {
  // Unknown sequences must still be measured to their final byte, or their tail would reach the
  // program as typed text. "[24;2~" is F12 shifted, which would be 22, beyond the highest key, 20.
  for (const char* sequence : {"[2~", "[5~", "[6~", "[F", "[15;5~", "[1;5P", "[1;3A", "[24;2~", "[?1;2c",
                               "[[Z", "[1;2;3~", "[200~", "Ox"}) {
    SCOPED_TRACE(sequence);
    const KeySequence s = decode(std::string(sequence) + "abc");  // what follows is not part of it
    EXPECT_EQ(s.result, KeySequence::kUnknown);
    EXPECT_EQ(s.length, static_cast<int>(std::string(sequence).size()));
  }
  // With no final byte in 41 bytes the decoder has to give up, within 17, and not ask for more
  // input for ever.
  const KeySequence endless = decode("[" + std::string(40, '1'));
  EXPECT_EQ(endless.result, KeySequence::kUnknown);
  EXPECT_LE(endless.length, 17);
}

TEST(KeySequences, APartOfASequenceWaitsForTheRest) {
  // Each part can still grow into a key: "[15" may go on to "[15~" or to "[15;2~", so it is too
  // early to call it unknown.
  for (const char* part : {"[", "O", "[1", "[15", "[15;", "[15;2", "[["}) {
    SCOPED_TRACE(part);
    EXPECT_EQ(decode(part).result, KeySequence::kIncomplete);
  }
}

TEST(KeySequences, ANoticeSpellsTheBytesOut) {
  const std::string bytes = "[15;5~";
  EXPECT_EQ(host::describe_key_sequence(reinterpret_cast<const uint8_t*>(bytes.data()), 6), "ESC [ 1 5 ; 5 ~");
  // Control bytes and the blank are written as two hex digits with an h, since neither would be
  // visible in a notice.
  const uint8_t odd[] = {'[', 0x01, ' '};
  EXPECT_EQ(host::describe_key_sequence(odd, 3), "ESC [ 01h 20h");
}

}  // namespace
