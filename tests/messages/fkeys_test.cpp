/*
 * Checks that the program can borrow the system's function keys and hand them back unchanged.
 * fkeys_prepare copies the system's block into a saved and a working table, fkeys_install gives
 * the working one to the system, and fkeys_restore gives back the saved one. Preparing has to come
 * first, because a reset leaves both tables zero.
 */
#include "messages/fkeys.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "support/bench.h"

namespace {

using Block = std::array<uint8_t, kFunctionKeyBlockBytes>;

// The operator's own keys: strings on F1, F10, SHIFT+F1 and the other keys.
Block operator_keys() {
  // The zero fill also ends the strings, since the copies below leave out the terminator.
  Block block{};
  std::memcpy(&block[0], "dir\r", 4);
  std::memcpy(&block[9 * 16], "type ", 5);
  std::memcpy(&block[10 * 16], "copy ", 5);
  // The other keys start after 20 strings of 16 bytes. The running pattern, 64 at byte 320, would
  // reveal bytes that were lost or moved.
  for (int i = 320; i < kFunctionKeyBlockBytes; ++i) block[i] = static_cast<uint8_t>(i);
  return block;
}

Block system_keys() {
  Block block{};
  bios_fkey_read(block.data());
  return block;
}

Block table(const uint8_t* bytes) {
  Block block;
  std::memcpy(block.data(), bytes, block.size());
  return block;
}

TEST(FkeysTest, PrepareSavesTheKeysAndEmptiesTheWorkingStrings) {
  test_support::Bench bench;
  bench.on_machine([&] {
    fkeys_reset();
    Block own = operator_keys();
    bios_fkey_write(own.data());
    fkeys_prepare();
    EXPECT_EQ(table(SavedFunctionKeyTable), own);
    Block working = own;
    // Only the 20 strings are emptied; the other keys must stay as they were, because installing
    // writes the whole block.
    std::memset(working.data(), 0, 320);
    EXPECT_EQ(table(FunctionKeyTable), working);
    // Preparing did not change what the system has.
    EXPECT_EQ(system_keys(), own);
  });
}

TEST(FkeysTest, InstallGivesTheWorkingTableAndRestoreTheSavedOne) {
  test_support::Bench bench;
  bench.on_machine([&] {
    fkeys_reset();
    Block own = operator_keys();
    bios_fkey_write(own.data());
    fkeys_prepare();
    // Must follow fkeys_prepare, which would empty the string again.
    std::memcpy(&FunctionKeyTable[0], "JA1XYZ ", 7);
    fkeys_install();
    Block installed = system_keys();
    EXPECT_EQ(installed, table(FunctionKeyTable));
    // Eight bytes, so that the zero after the seven characters is compared too.
    EXPECT_EQ(std::memcmp(&installed[0], "JA1XYZ \0", 8), 0);
    EXPECT_EQ(installed[10 * 16], 0);  // SHIFT+F1 is empty during the period
    fkeys_restore();
    EXPECT_EQ(system_keys(), own);
  });
}

TEST(FkeysTest, ResetGivesTheStartValues) {
  test_support::Bench bench;
  bench.on_machine([&] {
    fkeys_prepare();
    // Byte 320 lies beyond the strings that fkeys_prepare empties, so this shows that a reset
    // clears the whole block.
    FunctionKeyTable[320] = 1;
    SavedFunctionKeyTable[0] = 1;
    std::memcpy(HisCall, "JA1XYZ ", 8);
    SerialNumber = 42;
    fkeys_reset();
    EXPECT_EQ(table(FunctionKeyTable), Block{});
    EXPECT_EQ(table(SavedFunctionKeyTable), Block{});
    EXPECT_STREQ(HisCall, "********************");
    EXPECT_EQ(SerialNumber, 0);
  });
}

}  // namespace
