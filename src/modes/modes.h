// The operating modes.
#pragma once
#include <cstdint>

constexpr int16_t kEndPeriod = 1;    // receive_mode: ESC ends the operating period
constexpr int16_t kGoTransmit = 1;   // auto_cq: the operator asked for transmit mode

int16_t receive_mode();   // kEndPeriod, or 0: transmit
int16_t transmit_mode();  // always 0
int16_t mes0_capture();
void mes0_status(int16_t saved);
int16_t send_slot(int16_t slot);          // 1 when it sent a backslash
int16_t send_long_message(int16_t key);   // -1 for a key that is not a digit
void send_file();
int16_t auto_cq();    // kGoTransmit, or 0
int16_t auto_send();
// Waits until every queued character has been written to the USART,
// discarding the keys typed meanwhile.
void transmit_drain();
