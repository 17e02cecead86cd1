// The TNC link as the operating period drives it: the serial port, the
// timer-tick pump and the TNC's command sequences.
#pragma once
#include <cstdint>

int16_t timer_install();  // 0 hooked, 1 already hooked
int16_t timer_remove();   // 0 unhooked, 1 not hooked
int16_t set_baud_rate();  // 8 or 10, the clock family
void serial_open();
void serial_close();

int16_t link_receive();   // receive state: RxRing emptied, RTS off; 0
int16_t link_transmit();  // transmit state with the indicator and a leading ^T; 0
int16_t link_reset();     // transmit state, silently; 0
void tx_send_char(int16_t ch);  // queues one character code, folding lines
uint16_t tx_pending();          // characters still in TxRing

uint8_t tick_count();            // counts ticks, wrapping at 256
uint8_t clock_seconds();         // the BCD seconds the clock last showed
const char* clock_text();        // the date, up to the first space
const char* clock_time_text();   // the time, up to the "$"

void tick_wait(int16_t count);   // count x 10 ticks; needs the timer
int16_t tnc_begin();
void tnc_end();

void link_state_reset();
