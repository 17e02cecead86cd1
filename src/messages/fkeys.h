// Function keys: the working and saved tables, his call on F1 and the
// serial number on F10.
#pragma once
#include <cstdint>

#include "platform/bios.h"

extern uint8_t FunctionKeyTable[kFunctionKeyBlockBytes];
extern uint8_t SavedFunctionKeyTable[kFunctionKeyBlockBytes];
extern char HisCall[21];
extern int16_t SerialNumber;

void fkeys_prepare();
void fkeys_install();
void fkeys_restore();
void fkeys_reset();
