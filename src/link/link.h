// The TNC link as the operating period drives it: the serial port driver
// (link/serial), the timer-tick pump above it (link/pump) and the TNC's
// command sequences (link/tnc); here the port opened and closed.
#pragma once
#include <cstdint>

#include "link/pump.h"
#include "link/serial.h"
#include "link/tnc.h"

// Programs the USART, hooks INT 0Ch, leaves the link in receive state and
// enables the receive interrupt.
void serial_open();
void serial_close();

void link_state_reset();
