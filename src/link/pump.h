// The timer-tick pump: the 100 Hz tick on IRQ 0 (INT 08h) that moves every
// character between the TNC, the screen and the log.
//
//   71h  8253 counter 0 (the tick)    77h  8253 control word
//   02h  8259A mask (bit 0: IRQ 0)    00h  8259A end of interrupt
//   33h  8255 port B, bit 6: CTS, 0 while the TNC asserts it
//
// Main line -> TxRing (tx_put) -> OutFifo (tx_refill, on a tick) -> USART
// (tx_step, on a later tick).  TxHead is advanced only by tx_put, TxTail
// only by tx_refill.  A full TxRing holds 8191 characters; tx_put then waits
// for the tick to make room, so nothing queued is ever overwritten.
#pragma once
#include <cstdint>

#include "common/codes.h"
#include "platform/cpu.h"

constexpr uint8_t kLinkReceive = 0;
constexpr uint8_t kLinkTransmit = 2;

constexpr uint16_t kTxRingBytes = 8192;
constexpr uint16_t kOutFifoBytes = 16;

constexpr uint8_t kTimerVector = 0x08;  // IRQ 0
constexpr uint8_t kBreakVector = 0x23;  // DOS Ctrl-C / STOP

constexpr int16_t kIdleRefills = 48;  // the marker on the 49th empty refill
// How long the TNC may hold back what waits to go out (CTS withheld)
// before the operator is told: 10 s of ticks.
constexpr uint16_t kHeldNoticeTicks = 1000;

extern uint8_t LinkMode;
extern uint8_t TxRing[kTxRingBytes];
extern uint16_t TxHead;
extern uint16_t TxTail;
extern uint8_t OutFifo[kOutFifoBytes];
extern uint16_t FifoHead;
extern uint16_t FifoTail;
extern int16_t TxColumn;
extern uint16_t IdleCount;
extern uint8_t TickCount;
extern uint8_t ClockPhase;
extern bool TimerHooked;
// Ticks the TNC has withheld CTS while characters waited: in a row (reset
// when CTS comes back), and in all; each stops at its maximum.
extern uint16_t CtsHeldTicks;
extern uint32_t CtsHeldTotal;
extern bool CtsHeldTold;
extern InterruptHandler SavedTimerVector;

int16_t timer_install();  // 0 hooked, 1 already hooked
int16_t timer_remove();   // 0 unhooked, 1 not hooked
int16_t link_receive();   // receive state: RxRing emptied, RTS off; 0
int16_t link_transmit();  // transmit state with the indicator and a leading ^T; 0
int16_t link_reset();     // transmit state, silently; 0
void tx_send_char(int16_t ch);  // queues one character code, folding lines
uint16_t tx_pending();          // characters still in TxRing
uint8_t tick_count();           // counts ticks, wrapping at 256

void tick_interrupt();
void break_handler();
void tx_step();
void tx_refill();
void rx_step();
void tx_put(uint8_t ch);
// Characters not yet written to the USART: TxRing and OutFifo together.
uint16_t tx_unsent();
uint32_t tx_held_ticks();  // CtsHeldTotal
// Tells the operator, naming the first of them, when the TNC has held
// characters back for kHeldNoticeTicks, and once more when CTS comes back.
void tx_tell_held();
void pump_reset();
