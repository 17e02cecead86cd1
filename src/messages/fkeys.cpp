// The function-key block as the MS-DOS function-key service moves it:
//   bytes   0..159  F1..F10, 16 bytes each (15 characters and a zero byte)
//   bytes 160..319  SHIFT+F1..SHIFT+F10, the same
//   bytes 320..399  the other keys' definitions, never changed here
// The working table is what the keys type during an operating period; the
// saved table is the operator's own set, given back after it.
#include "messages/fkeys.h"

#include <cstring>

uint8_t FunctionKeyTable[kFunctionKeyBlockBytes];
uint8_t SavedFunctionKeyTable[kFunctionKeyBlockBytes];
char HisCall[21] = "********************";
int16_t SerialNumber = 0;

namespace {
constexpr int kShiftedKeysEnd = 320;  // F1..F10 and SHIFT+F1..SHIFT+F10
}

void fkeys_prepare() {
  std::memset(FunctionKeyTable, 0, sizeof FunctionKeyTable);
  std::memset(SavedFunctionKeyTable, 0, sizeof SavedFunctionKeyTable);
  bios_fkey_read(FunctionKeyTable);
  std::memcpy(SavedFunctionKeyTable, FunctionKeyTable, sizeof SavedFunctionKeyTable);
  std::memset(FunctionKeyTable, 0, kShiftedKeysEnd);
}

void fkeys_install() { bios_fkey_write(FunctionKeyTable); }

void fkeys_restore() { bios_fkey_write(SavedFunctionKeyTable); }

void fkeys_reset() {
  std::memset(FunctionKeyTable, 0, sizeof FunctionKeyTable);
  std::memset(SavedFunctionKeyTable, 0, sizeof SavedFunctionKeyTable);
  std::memcpy(HisCall, "********************", sizeof HisCall);
  SerialNumber = 0;
}
