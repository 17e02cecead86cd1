// The timer-tick pump and the line discipline towards the TNC.
#include "link/pump.h"

#include <cstdio>
#include <cstring>

#include "common/codes.h"
#include "common/delay.h"
#include "link/serial.h"
#include "link/traffic.h"
#include "platform/notice.h"
#include "platform/ports.h"
#include "screen/clock.h"

uint8_t LinkMode = kLinkReceive;
uint8_t TxRing[kTxRingBytes];
// Equal indices mean empty, so one slot stays free and the ring holds at most kTxRingBytes - 1
// characters. tx_put moves TxHead, the tick moves TxTail.
uint16_t TxHead = 0;
uint16_t TxTail = 0;
uint8_t OutFifo[kOutFifoBytes];
uint16_t FifoHead = 0;
uint16_t FifoTail = 0;
int16_t TxColumn = 0;
uint16_t IdleCount = 0;
uint8_t TickCount = 0;
uint8_t ClockPhase = 100;  // the first tick shows the clock at once
bool TimerHooked = false;
// Length of the present CTS hold, back to 0 once CTS returns; CtsHeldTotal keeps adding up across
// holds.
uint16_t CtsHeldTicks = 0;
uint32_t CtsHeldTotal = 0;
bool CtsHeldTold = false;
InterruptHandler SavedTimerVector = nullptr;

namespace {

// Masking wraps an index correctly only while the ring sizes are powers of two.
constexpr uint16_t kTxMask = kTxRingBytes - 1;
constexpr uint16_t kFifoMask = kOutFifoBytes - 1;

constexpr uint8_t kCounter0Control = 0x36;  // counter 0, low then high byte, mode 3, binary
// The divisors must keep the tick at 100 a second: tx_tell_held divides ticks by 100 to get
// seconds.
constexpr uint16_t kTickDivisor8MHz = 19968;
constexpr uint16_t kTickDivisor10MHz = 24576;
constexpr uint8_t kIrq0 = 0x01;
constexpr uint8_t kPortBCtsOff = 0x40;

constexpr int16_t kFoldFrom = 70;   // a space from here on ends the line
constexpr int16_t kLineLimit = 80;  // this character starts a new line
constexpr int kHeldShown = 24;      // characters of the held text a notice names

bool may_reach_tnc(uint8_t ch) { return ch == kCr || is_tnc_control(ch) || (ch >= 32 && ch <= 127); }

// Goes straight to tx_put, so the four codes sent for a backslash count as one column in
// tx_send_char.
void pass_on(uint8_t ch) {
  if (ch == kBackslash) {
    tx_put(kCtrlD);
    tx_put(kBackslash);
    tx_put(kBackslash);
    tx_put(kBackslash);
    return;
  }
  tx_put(ch);
}

void reset_transmit_queues() {
  const uint16_t flags = cpu_save_flags();
  cpu_cli();
  TxHead = 0;
  TxTail = 0;
  FifoHead = 0;
  FifoTail = 0;
  TxColumn = 0;
  CtsHeldTicks = 0;
  CtsHeldTold = false;
  LinkMode = kLinkTransmit;  // after the indices: a tick sees them whole
  cpu_restore_flags(flags);
}

}  // namespace

int16_t timer_install() {
  // A second install would save tick_interrupt as the vector to put back.
  if (TimerHooked) return 1;
  SavedTimerVector = dos_get_vector(kTimerVector);
  dos_set_vector(kTimerVector, tick_interrupt);
  dos_set_vector(kBreakVector, break_handler);
  TimerHooked = true;

  const uint16_t divisor =
      (read_bios_byte(kClockFamilyByte) & kClock8MHzFamily) ? kTickDivisor8MHz : kTickDivisor10MHz;
  outp(kTimerControl, kCounter0Control);
  port_delay();
  // Low byte first, as the control word sets: 19968 is 4E00h, so 00h goes out and then 4Eh.
  outp(kTimerCounter0, static_cast<uint8_t>(divisor & 0xFF));
  port_delay();
  outp(kTimerCounter0, static_cast<uint8_t>(divisor >> 8));
  port_delay();

  const uint16_t flags = cpu_save_flags();
  cpu_cli();
  const uint8_t mask = inp(kPicMask);
  port_delay();
  outp(kPicMask, mask & ~kIrq0);
  port_delay();
  cpu_restore_flags(flags);
  return 0;
}

int16_t timer_remove() {
  if (!TimerHooked) return 1;
  const uint16_t flags = cpu_save_flags();
  cpu_cli();
  const uint8_t mask = inp(kPicMask);
  port_delay();
  // IRQ 0 is masked before the old vector returns, so no tick arrives during the exchange.
  outp(kPicMask, mask | kIrq0);
  port_delay();
  cpu_restore_flags(flags);
  dos_set_vector(kTimerVector, SavedTimerVector);
  TimerHooked = false;
  return 0;
}

// A break that DOS notices does not end the program.
void break_handler() {}

void tick_interrupt() {
  ++TickCount;
  // After an update the phase is 1 and ten ticks bring it to 11, so the clock is redrawn on every
  // eleventh tick.
  if (ClockPhase > 10) {
    clock_update();
    ClockPhase = 1;
  } else {
    ++ClockPhase;
  }
  if (LinkMode != kLinkReceive) tx_step();
  rx_step();
  outp(kPicCommand, kEndOfInterrupt);
}

void tx_step() {
  if (inp(kSystemPortB) & kPortBCtsOff) {
    // Ticks count as held only when something waits to go out, and both counters stop at their
    // maximum instead of wrapping to 0.
    if (tx_unsent() > 0) {
      if (CtsHeldTicks != UINT16_MAX) ++CtsHeldTicks;
      if (CtsHeldTotal != UINT32_MAX) ++CtsHeldTotal;
    }
    return;
  }
  CtsHeldTicks = 0;
  if (!(inp(kUsartControlPort) & kStatusTxReady)) return;
  // A tick either refills or sends. A character moved from TxRing on one tick leaves on a later
  // one, and OutFifo cannot overflow because it is refilled only when empty.
  if (FifoHead == FifoTail) {
    tx_refill();
    return;
  }
  outp(kUsartDataPort, OutFifo[FifoTail]);
  FifoTail = (FifoTail + 1) & kFifoMask;
}

void tx_refill() {
  if (TxHead == TxTail) {
    if (IdleCount < kIdleRefills) {
      ++IdleCount;
    } else {
      traffic_idle();
      IdleCount = 0;
    }
    return;
  }
  const uint8_t ch = TxRing[TxTail];
  TxTail = (TxTail + 1) & kTxMask;
  // Reported even for a character that may_reach_tnc then keeps from the line.
  traffic_sent(ch);
  if (may_reach_tnc(ch)) {
    OutFifo[FifoHead] = ch;
    FifoHead = (FifoHead + 1) & kFifoMask;
  }
  IdleCount = 0;
}

void rx_step() {
  if (rx_status().count == 0) return;
  // Taken out before the mode is checked, so input arriving during transmission is discarded
  // rather than left for the next receive period.
  const uint8_t ch = static_cast<uint8_t>(rx_get());
  if (LinkMode == kLinkTransmit) return;
  if (ch == kLf || (ch < 32 && ch != kCr)) return;
  traffic_received(ch);
}

// TxColumn counts the character in hand. A space at columns 70 to 79 is replaced by a CR; a word
// still running at column 80 is broken, with the CR before that character, which becomes column 1.
void tx_send_char(int16_t code) {
  const uint8_t ch = static_cast<uint8_t>(code);
  ++TxColumn;
  if (ch != kCr) {
    if (TxColumn < kFoldFrom) {
      pass_on(ch);
      return;
    }
    if (TxColumn == kLineLimit) {
      pass_on(kCr);
      TxColumn = 1;
      pass_on(ch);
      return;
    }
    if (ch != ' ') {
      pass_on(ch);
      return;
    }
  }
  pass_on(kCr);
  TxColumn = 0;
}

// The wait on a full ring ends only through tx_refill, so the tick must be running, LinkMode must
// not be receive, and CTS must come back.
void tx_put(uint8_t ch) {
  // Never over an unsent character: wait for the tick to take one.
  while (((TxHead + 1) & kTxMask) == TxTail) cpu_idle();
  // Told before TxHead moves, so the tick cannot report the character as sent before it is
  // reported as queued.
  if (!is_tnc_control(ch)) traffic_queued(ch);
  TxRing[TxHead] = ch;
  TxHead = (TxHead + 1) & kTxMask;  // after the byte: the tick never takes an unwritten one
}

uint16_t tx_pending() { return (TxHead - TxTail) & kTxMask; }

uint16_t tx_unsent() { return tx_pending() + ((FifoHead - FifoTail) & kFifoMask); }

uint32_t tx_held_ticks() {
  // The total is 32 bits wide, and a tick between its two halves could give a mixed value.
  const uint16_t flags = cpu_save_flags();
  cpu_cli();
  const uint32_t total = CtsHeldTotal;
  cpu_restore_flags(flags);
  return total;
}

void tx_tell_held() {
  const uint16_t held = CtsHeldTicks;  // one word, written whole by the tick
  // CtsHeldTold allows one notice for each hold, and the return of CTS is told only if the hold
  // was.
  if (CtsHeldTold && held == 0) {
    CtsHeldTold = false;
    host_notice("CTS is back: what the TNC held goes out");
  }
  if (CtsHeldTold || held < kHeldNoticeTicks) return;
  CtsHeldTold = true;
  // The characters waiting, OutFifo's before TxRing's, the first of them
  // shown; a CR shows as a space.  The TNC's control codes do not count.
  char shown[kHeldShown + 4];
  int length = 0;
  uint16_t waiting = 0;
  auto look = [&](uint8_t ch) {
    if (is_tnc_control(ch)) return;
    if (++waiting <= kHeldShown) shown[length++] = ch == kCr ? ' ' : static_cast<char>(ch);
  };
  // With the tick held off, no character can move from TxRing to OutFifo between the two loops and
  // be missed.
  const uint16_t flags = cpu_save_flags();
  cpu_cli();
  for (uint16_t i = FifoTail; i != FifoHead; i = (i + 1) & kFifoMask) look(OutFifo[i]);
  for (uint16_t i = TxTail; i != TxHead; i = (i + 1) & kTxMask) look(TxRing[i]);
  cpu_restore_flags(flags);
  if (waiting > kHeldShown) {
    std::memcpy(shown + length, "...", 3);
    length += 3;
  }
  shown[length] = 0;
  char text[160];
  std::snprintf(text, sizeof text, "the TNC has withheld CTS for %d s: %u characters wait to go out (\"%s\")",
                kHeldNoticeTicks / 100, waiting, shown);
  host_notice(text);
}

// The transmit queues are left alone; reset_transmit_queues empties them when transmission next
// begins.
int16_t link_receive() {
  traffic_receive_begins();
  const uint16_t flags = cpu_save_flags();
  cpu_cli();
  RxHead = 0;
  RxTail = 0;
  RxStatusBits = 0;
  LinkMode = kLinkReceive;
  cpu_restore_flags(flags);
  set_command_bits(0xFF, kCommandReceive);
  traffic_switched(0xFF);
  return 0;
}

int16_t link_transmit() {
  reset_transmit_queues();
  set_command_bits(0xFF, kCommandTransmit);
  traffic_switched(0);
  // Queued after the reset, so ^T is the first code in the empty ring; it also takes column 1.
  tx_send_char(kCtrlT);
  return 0;
}

int16_t link_reset() {
  reset_transmit_queues();
  set_command_bits(0xFF, kCommandTransmit);
  return 0;
}

uint8_t tick_count() { return TickCount; }

// Changes variables only, not ports or vectors, so a hooked timer has to go through timer_remove
// first, while SavedTimerVector still holds the old handler.
void pump_reset() {
  LinkMode = kLinkReceive;
  std::memset(TxRing, 0, sizeof TxRing);
  TxHead = 0;
  TxTail = 0;
  std::memset(OutFifo, 0, sizeof OutFifo);
  FifoHead = 0;
  FifoTail = 0;
  TxColumn = 0;
  IdleCount = 0;
  TickCount = 0;
  ClockPhase = 100;
  TimerHooked = false;
  SavedTimerVector = nullptr;
  CtsHeldTicks = 0;
  CtsHeldTotal = 0;
  CtsHeldTold = false;
}

