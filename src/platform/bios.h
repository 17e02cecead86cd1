// PC-9801 BIOS and the MS-DOS function-key service.
#pragma once
#include <cstdint>

// INT 1Ch function 00h: year (BCD), month (binary) << 4 | weekday, day,
// hour, minute, second (BCD).
void bios_calendar_read(uint8_t buffer[6]);

// INT DCh CL=0Ch / 0Dh, AX=0: the whole function-key block.  F1..F10 at
// 16 bytes each, SHIFT+F1..F10 at 16 bytes each, then the other keys.
constexpr int kFunctionKeyBlockBytes = 400;
constexpr int kFunctionKeyStringChars = 15;  // a key's string, then a zero byte
void bios_fkey_read(uint8_t block[kFunctionKeyBlockBytes]);
void bios_fkey_write(const uint8_t block[kFunctionKeyBlockBytes]);
