// The TNC link as the operating period drives it: the serial port, the
// timer-tick pump and the TNC's command sequences.
#pragma once
#include <cstdint>

int16_t timer_install();  // 0 hooked, 1 already hooked
int16_t timer_remove();   // 0 unhooked, 1 not hooked
int16_t set_baud_rate();  // 8 or 10, the clock family
void serial_open();
void serial_close();
int16_t link_reset();
int16_t tnc_begin();
void tnc_end();
uint8_t clock_seconds();  // the BCD seconds the clock last showed
void link_state_reset();
