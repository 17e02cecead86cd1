// These stand in until the operating modes are built.
#include "modes/modes.h"

int16_t receive_mode() { return 1; }
int16_t transmit_mode() { return 0; }
