// Where the pump's characters go: one sink for the traffic window, the
// his-call history, the monitor line and the operating log.
//
//   received (receive state)  RxHistory, log, traffic window
//   queued for sending        traffic window (the echo)
//   taken towards the USART   log, monitor line
#pragma once
#include <cstdint>

constexpr uint8_t kIdleMarker = 0xA5;  // on the monitor line while nothing is sent

void traffic_received(uint8_t ch);
void traffic_queued(uint8_t ch);
void traffic_sent(uint8_t ch);
void traffic_idle();
// The link enters receive state: the history forgets what came before.
void traffic_receive_begins();
// The link switched state: the monitor line wiped, the indicator set (0
// "[TXDATA]", else blanks).
void traffic_switched(uint8_t indicator);
