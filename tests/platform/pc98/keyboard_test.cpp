/*
 * Checks the keyboard's two halves together: a byte queue that key presses fill and read()
 * empties, and a block of memory holding the string each function key types. A byte key queues its
 * own value, while a function key queues the string found in its block entry. The tests press
 * keys, then drain the queue and compare, at times writing into the block first. Each test builds
 * its own Keyboard, so no state passes between them.
 */
#include "platform/pc98/keyboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

host::KeyPress byte_key(uint8_t b) { return {host::KeyPress::kByte, b}; }
host::KeyPress function_key(uint8_t n) { return {host::KeyPress::kFunction, n}; }

// Loops on waiting() rather than on a zero from read(), so a queued 0x00 stays in the string.
std::string drain(pc98::Keyboard& k) {
  std::string s;
  while (k.waiting()) s += static_cast<char>(k.read());
  return s;
}

// Keys count from 1, so key 12 starts eleven entries into the block.
uint8_t* entry(pc98::Keyboard& k, int key) { return k.block() + (key - 1) * pc98::kFunctionKeyEntryBytes; }

TEST(Keyboard, QueueKeepsOrderAndReadsZeroWhenEmpty) {
  pc98::Keyboard k;
  EXPECT_FALSE(k.waiting());
  // An empty read gives the same 0 as the queued 0x00 below; only waiting() tells them apart.
  EXPECT_EQ(k.read(), 0);
  for (uint8_t b : {0x41, 0x1B, 0x0D, 0x00, 0xFF}) k.press(byte_key(b));
  EXPECT_EQ(k.queued(), 5);
  for (uint8_t b : {0x41, 0x1B, 0x0D, 0x00, 0xFF}) EXPECT_EQ(k.read(), b);
  EXPECT_FALSE(k.waiting());
}

TEST(Keyboard, DefaultFunctionKeysTypeTheMsDosStrings) {
  // ESC E is written as two literals because E is a hex digit and would otherwise extend the \x1B
  // escape.
  const char* expected[pc98::kFunctionKeys] = {
      "\x1BS", "\x1BT", "\x1BU", "\x1BV", "\x1BW", "\x1B" "E", "\x1BJ", "\x1BP", "\x1BQ", "\x1BZ",
      "dir a:\r", "dir b:\r", "copy ", "del ", "ren ", "chkdsk a:\r", "chkdsk b:\r", "type ",
      "date\r", "time\r",
  };
  pc98::Keyboard k;
  for (int key = 1; key <= pc98::kFunctionKeys; ++key) {
    k.press(function_key(static_cast<uint8_t>(key)));
    EXPECT_EQ(drain(k), expected[key - 1]) << "key " << key;
    // The block holds the string, then zeros to the entry's end.
    const uint8_t* e = entry(k, key);
    for (size_t i = std::strlen(expected[key - 1]); i < pc98::kFunctionKeyEntryBytes; ++i) EXPECT_EQ(e[i], 0);
  }
}

TEST(Keyboard, DefaultEditingKeys) {
  pc98::Keyboard k;
  const uint8_t expected[pc98::kEditingKeys] = {0, 0, 0, 0x7F, 0x0B, 0x08, 0x0C, 0x0A, 0x1A, 0, 0};
  for (int i = 0; i < pc98::kEditingKeys; ++i) {
    const uint8_t* e = k.block() + pc98::kEditingKeysOffset + i * pc98::kEditingKeyEntryBytes;
    EXPECT_EQ(e[0], expected[i]) << "editing key " << i;
    for (int j = 1; j < pc98::kEditingKeyEntryBytes; ++j) EXPECT_EQ(e[j], 0);
  }
  // What follows the last editing key, up to the block's end, must be zero too.
  for (int i = pc98::kEditingKeysOffset + pc98::kEditingKeys * pc98::kEditingKeyEntryBytes;
       i < kFunctionKeyBlockBytes; ++i)
    EXPECT_EQ(k.block()[i], 0) << i;
}

TEST(Keyboard, FunctionKeyEntryForms) {
  // Bytes not listed are zero, which ends the shorter strings. After 0xFE come five label bytes
  // that are not typed, so the string starts at byte 6 and has room for ten.
  struct Case { const char* name; uint8_t bytes[16]; std::string typed; };
  const Case cases[] = {
      {"plain", {'C', 'Q', ' ', 'D', 'E', 0, 'x'}, "CQ DE"},
      {"plain, all sixteen bytes", {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'},
       "0123456789abcdef"},
      {"labelled", {0xFE, 'L', 'A', 'B', 'E', 'L', 'h', 'i', '\r', 0, 'x'}, "hi\r"},
      {"labelled, ten bytes", {0xFE, 'L', 'A', 'B', 'E', 'L', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'},
       "0123456789"},
      {"labelled, empty string", {0xFE, 'L', 'A', 'B', 'E', 'L'}, ""},
      {"empty", {}, ""},
  };
  for (const auto& c : cases) {
    pc98::Keyboard k;
    std::memcpy(entry(k, 12), c.bytes, sizeof c.bytes);
    k.press(function_key(12));
    EXPECT_EQ(drain(k), c.typed) << c.name;
  }
}

TEST(Keyboard, FunctionKeysOutsideTheBlockTypeNothing) {
  pc98::Keyboard k;
  // Valid keys are 1 to 20, so 0 and 21 fall just outside either end.
  for (uint8_t n : {0, 21, 255}) k.press(function_key(n));
  EXPECT_FALSE(k.waiting());
}

TEST(Keyboard, FullQueueDropsFurtherKeys) {
  pc98::Keyboard k;
  for (int i = 0; i < pc98::kKeyQueueBytes - 1; ++i) k.press(byte_key(static_cast<uint8_t>(i)));
  k.press(function_key(1));  // ESC S needs two places, one is left
  EXPECT_EQ(k.queued(), pc98::kKeyQueueBytes - 1);
  k.press(byte_key('L'));
  EXPECT_EQ(k.queued(), pc98::kKeyQueueBytes);
  k.press(byte_key('X'));
  // Counts refused presses, not bytes: the two-byte F1 string is one and 'X' the other.
  EXPECT_EQ(k.dropped(), 2);
  EXPECT_EQ(k.read(), 0);
  k.press(byte_key('Y'));  // room again, and the ring wraps
  std::string rest = drain(k);
  // One byte was read and 'Y' took its place, so the queue is full again, now starting at 1.
  ASSERT_EQ(rest.size(), static_cast<size_t>(pc98::kKeyQueueBytes));
  EXPECT_EQ(rest.substr(rest.size() - 2), "LY");
  EXPECT_EQ(static_cast<uint8_t>(rest[0]), 1);
}

TEST(Keyboard, ResetEmptiesTheQueueAndRestoresTheBlock) {
  pc98::Keyboard k;
  k.press(byte_key('a'));
  // Overwrites every entry, so the F20 string below can only come from reset().
  std::memset(k.block(), 0x55, kFunctionKeyBlockBytes);
  k.reset();
  EXPECT_FALSE(k.waiting());
  k.press(function_key(20));
  EXPECT_EQ(drain(k), "time\r");
}

}  // namespace
