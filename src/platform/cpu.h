// The processor as the program sees it: the interrupt flag, the vector
// table, and waiting.  Interrupts are delivered whenever the flag is set and
// the program enters the platform (any call declared under platform/).
#pragma once
#include <cstdint>

// An interrupt handler: entered with interrupts disabled; the flag the
// interrupted code had is restored when it returns, as IRET does.
using InterruptHandler = void (*)();

void cpu_cli();  // disable interrupts
void cpu_sti();  // enable interrupts (and deliver what is due)

// PUSHF / POPF: only the interrupt flag (bit 9, 0200h) is meaningful.
constexpr uint16_t kInterruptFlag = 0x0200;
uint16_t cpu_save_flags();
void cpu_restore_flags(uint16_t flags);

// DOS functions 35h and 25h.  The value read can be put back later.
InterruptHandler dos_get_vector(uint8_t vector);
void dos_set_vector(uint8_t vector, InterruptHandler handler);

// Waits for the next event (a timer deadline, line data, a key), then
// delivers the interrupts that became due.  Never spins the host CPU.
void cpu_idle();

// A counted busy loop of `counts` iterations, as a timed wait: one count
// lasts kCountNanoseconds of host time; interrupts go on meanwhile.
constexpr int64_t kCountNanoseconds = 2000;
void cpu_count_delay(uint32_t counts);
