// Function keys: the working and saved tables, his call on F1 and the
// serial number on F10.
#pragma once
#include <cstdint>

#include "platform/bios.h"

constexpr int kHisCallChars = 20;            // then a zero byte
// Three digits and a space for 0..999; up to five digits and the space above.
constexpr int kSerialTextBytes = 8;

extern uint8_t FunctionKeyTable[kFunctionKeyBlockBytes];
extern uint8_t SavedFunctionKeyTable[kFunctionKeyBlockBytes];
extern char HisCall[kHisCallChars + 1];
extern int16_t SerialNumber;
extern char SerialText[kSerialTextBytes];

void fkeys_prepare();
void fkeys_install();
void fkeys_restore();
void fkeys_reset();

// Ctrl-A in receive mode: pick the other station's call from the received
// text (or type it) and put it on F1.
void input_his_call();
// Ctrl-U (0) and Ctrl-D (other values): step the serial number on F10.
void serial_number_step(int16_t direction);
