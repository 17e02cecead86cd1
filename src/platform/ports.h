// Byte I/O on the PC-9801's ports, and the BIOS work area.
#pragma once
#include <cstdint>

uint8_t inp(uint16_t port);  // 0FFh from a port no device decodes
void outp(uint16_t port, uint8_t value);

// A byte of segment 0000h; 0501h bit 7 tells the 8253's clock family
// (1: 1.9968 MHz, 0: 2.4576 MHz).
uint8_t peek_bios(uint16_t offset);
