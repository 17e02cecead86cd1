// The TNC's command sequences at the start and end of an operating period,
// and the wait on the tick that paces them.
#pragma once
#include <cstdint>

void tick_wait(int16_t count);  // count x 10 ticks; needs the timer
int16_t tnc_begin();
void tnc_end();
