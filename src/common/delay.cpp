/*
 * Paces port accesses with a fixed count of 48.
 */
#include "common/delay.h"

#include "platform/cpu.h"

void port_delay() { cpu_count_delay(48); }
