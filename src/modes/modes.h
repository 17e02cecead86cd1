// The operating modes.
#pragma once
#include <cstdint>

int16_t receive_mode();   // 1: ESC, end the operating period; 0: transmit
int16_t transmit_mode();  // always 0
