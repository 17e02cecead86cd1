// The function-key block as the MS-DOS function-key service moves it:
//   bytes   0..159  F1..F10, 16 bytes each (15 characters and a zero byte)
//   bytes 160..319  SHIFT+F1..SHIFT+F10, the same
//   bytes 320..399  the other keys' definitions, never changed here
// The working table is what the keys type during an operating period; the
// saved table is the operator's own set, given back after it.
//
// The his-call capture offers the calls link/hiscall found, newest
// first; the one taken (or typed) goes on F1 with a space after it.  The serial number goes on F10 as at
// least three digits and a space, unless the message file gave F10 a string
// that begins with "#".
#include "messages/fkeys.h"

#include <cstdio>
#include <cstring>

#include "common/codes.h"
#include "link/hiscall.h"
#include "messages/config.h"
#include "messages/layout.h"
#include "platform/dos.h"
#include "screen/console_out.h"
#include "screen/input.h"
#include "screen/mute.h"

uint8_t FunctionKeyTable[kFunctionKeyBlockBytes];
uint8_t SavedFunctionKeyTable[kFunctionKeyBlockBytes];
char HisCall[kHisCallChars + 1] = "********************";
int16_t SerialNumber = 0;
char SerialText[kSerialTextBytes] = "000 ";


namespace {

constexpr int kShiftedKeysEnd = 320;  // F1..F10 and SHIFT+F1..SHIFT+F10
constexpr int kKeyEntryBytes = 16;
constexpr int kF1Offset = 0;
constexpr int kF10Offset = 9 * kKeyEntryBytes;


constexpr int16_t kRulerRow = 23;          // console row; the prompts go over it
constexpr int16_t kTypedCallColumn = 19;   // where the typed call is echoed
constexpr int16_t kTrafficRow = 10;

const char kTypePrompt[] = " INPUT HIS CALL :                 ";

// The typing prompt from column 1 of the ruler row on (the cursor is there).
void type_his_call() {
  std::fprintf(dos_stdout, "%s", kTypePrompt);
  goto_xy(kTypedCallColumn, kRulerRow);
  read_line(HisCall, sizeof HisCall);  // at most 20 characters are taken
}

}  // namespace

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
  std::snprintf(SerialText, sizeof SerialText, "000 ");
}

void input_his_call() {
  his_call_snapshot();
  collect_call_candidates();
  console_mute(kMuteOff);
  for (int i = 1; i <= kCallCandidates; ++i) {
    goto_xy(0, kRulerRow);
    set_color(kAttrUnderline, ScreenColors.line24);
    const char* candidate = CallCandidates[i];
    if (candidate[0] == 0) {
      type_his_call();
      break;
    }
    std::fprintf(dos_stdout, "IS THIS HIS CALL [ %-10.10s ] ? ", candidate);
    const uint8_t key = dos_read_key();
    if (key == kCr) {
      const size_t n = strnlen(candidate, kHisCallChars);  // a candidate has at most 14
      std::memcpy(HisCall, candidate, n);
      HisCall[n] = 0;
      break;
    }
    if (key == kEsc) {
      goto_xy(0, kRulerRow);
      type_his_call();
      break;
    }
  }
  size_t length = std::strlen(HisCall);
  if (length < kHisCallChars) {
    HisCall[length++] = ' ';
    HisCall[length] = 0;
  }
  if (HisCall[0] != ' ') {
    uint8_t* f1 = FunctionKeyTable + kF1Offset;
    std::memset(f1, 0, kKeyEntryBytes);
    std::memcpy(f1, HisCall, length < kFunctionKeyStringChars ? length : kFunctionKeyStringChars);
    fkeys_install();
  }
  goto_xy(0, kRulerRow);
  set_color(kAttrReverse, ScreenColors.line23);
  std::fprintf(dos_stdout, "%s", Ruler);
  goto_xy(0, kTrafficRow);
  set_color(kAttrNormal, ScreenColors.line1);
  console_mute(kMuteOn);
}

void serial_number_step(int16_t direction) {
  uint8_t* f10 = FunctionKeyTable + kF10Offset;
  if (f10[0] == '#') return;  // the message file switched the number off
  if (direction == 0) {
    if (SerialNumber < INT16_MAX) ++SerialNumber;
  } else if (SerialNumber > 0) {
    --SerialNumber;
  }
  // Above 999 all the digits show: the number never seems to wrap to 000.
  std::snprintf(SerialText, sizeof SerialText, "%03d ", SerialNumber);
  std::memset(f10, 0, kKeyEntryBytes);
  std::memcpy(f10, SerialText, std::strlen(SerialText) + 1);
  fkeys_install();
}
