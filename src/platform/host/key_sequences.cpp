/*
 * Turns the bytes after an ESC into a key press without keeping state between calls.
 * decode_key_sequence() finds where the sequence ends and collects up to two numbers, then
 * key_of() maps the final byte, number and modifier to a key. An incomplete result has length 0,
 * and parsing starts again from the first byte on the next call.
 */
#include "platform/host/key_sequences.h"

#include <cstdio>

namespace host {
namespace {

constexpr int kMostParameters = 16;  // a longer sequence is no key's

KeyPress byte_key(uint8_t value) { return {KeyPress::kByte, value}; }
KeyPress function_key(int number, bool shift) {
  return {KeyPress::kFunction, static_cast<uint8_t>(number + (shift ? 10 : 0))};
}

// The key of a final byte with its first number and modifier; false: none.
bool key_of(uint8_t final_byte, int number, int modifier, KeyPress* key) {
  if (modifier != 0 && modifier != 1 && modifier != 2) return false;  // Ctrl, Alt, ...
  const bool shift = modifier == 2;
  switch (final_byte) {
    // The key is filled in even when a shifted cursor key is refused, so only the return value
    // tells whether it counts.
    case 'A': *key = byte_key(0x0B); return !shift;
    case 'B': *key = byte_key(0x0A); return !shift;
    case 'C': *key = byte_key(0x0C); return !shift;
    case 'D': *key = byte_key(0x08); return !shift;
    case 'H': *key = byte_key(0x1A); return !shift;
    case 'P': case 'Q': case 'R': case 'S': *key = function_key(final_byte - 'P' + 1, shift); return true;
    case '~': break;
    default: return false;
  }
  // The position gives the function key, since the numbers have gaps: 17 is at index 5, so F6, and
  // 23 in the second table is SHIFT+F1, value 11.
  static constexpr int kPlain[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21};
  static constexpr int kShifted[] = {23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
  for (int f = 0; f < 10; ++f) {
    if (kPlain[f] == number) {
      *key = function_key(f + 1, shift);
      return true;
    }
    if (kShifted[f] == number && !shift) {
      *key = function_key(f + 1, true);
      return true;
    }
  }
  if (shift) return false;
  if (number == 1 || number == 7) *key = byte_key(0x1A);
  else if (number == 3) *key = byte_key(0x7F);
  else return false;
  return true;
}

}  // namespace

KeySequence decode_key_sequence(const uint8_t* bytes, int n) {
  KeySequence sequence;
  if (n < 2) return sequence;  // incomplete
  // The Linux console's F1..F5: ESC [ [ A..E.
  if (bytes[0] == '[' && bytes[1] == '[') {
    if (n < 3) return sequence;
    sequence.length = 3;
    const bool known = bytes[2] >= 'A' && bytes[2] <= 'E';
    sequence.result = known ? KeySequence::kKey : KeySequence::kUnknown;
    if (known) sequence.key = function_key(bytes[2] - 'A' + 1, false);
    return sequence;
  }
  // Parameter bytes 30h..3Fh, intermediates 20h..2Fh, a final 40h..7Eh.
  int numbers[2] = {0, 0}, count = 0, i = 1;
  for (; i < n && bytes[i] >= 0x20 && bytes[i] <= 0x3F; ++i) {
    // Gives up after 16 parameter bytes, so that an endless run cannot stay incomplete for good.
    if (i > kMostParameters) {
      sequence.result = KeySequence::kUnknown;
      sequence.length = i;
      return sequence;
    }
    if (bytes[i] == ';') {
      // The count of semicolons is also the index into numbers: "15;2" leaves 15 and 2 with count
      // 1. A count of 2 or more makes the sequence unknown.
      ++count;
    } else if (bytes[i] >= '0' && bytes[i] <= '9' && count < 2) {
      // No digit is added once the number has five, so it stays at or below 99999 and cannot
      // overflow.
      if (numbers[count] < 10000) numbers[count] = numbers[count] * 10 + (bytes[i] - '0');  // no key's is longer
    } else {
      count = 2;  // other parameters: no key of ours
    }
  }
  if (i >= n) return sequence;  // incomplete
  sequence.length = i + 1;
  const uint8_t final_byte = bytes[i];
  // ESC O 2 P: some terminals put the modifier before an SS3 final.
  const int modifier = count >= 1 ? numbers[1] : (bytes[0] == 'O' ? numbers[0] : 0);
  // After ESC O the number has already served as the modifier, so key_of() gets 0 in its place. A
  // byte outside 40h..7Eh also ends the sequence, but as unknown.
  const bool known = final_byte >= 0x40 && final_byte <= 0x7E && count < 2 &&
                     key_of(final_byte, bytes[0] == 'O' ? 0 : numbers[0], modifier, &sequence.key);
  sequence.result = known ? KeySequence::kKey : KeySequence::kUnknown;
  return sequence;
}

std::string describe_key_sequence(const uint8_t* bytes, int n) {
  std::string text = "ESC";
  for (int i = 0; i < n; ++i) {
    char part[8];
    // A space is shown as 20h, because spaces separate the parts.
    if (bytes[i] > 0x20 && bytes[i] < 0x7F) {
      std::snprintf(part, sizeof part, " %c", bytes[i]);
    } else {
      std::snprintf(part, sizeof part, " %02Xh", bytes[i]);
    }
    text += part;
  }
  return text;
}

}  // namespace host
