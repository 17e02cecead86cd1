// The pause between two accesses to the board's I/O ports, which the
// 8251A, the 8253 and the 8259A each need to recover.
#pragma once

void port_delay();
