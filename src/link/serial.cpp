// The serial port driver: the USART's clock, its command byte, and the
// receive handler that fills RxRing.
#include "link/serial.h"

#include <cstdio>

#include "common/delay.h"
#include "platform/bios.h"
#include "platform/notice.h"
#include "platform/ports.h"

// Programs the USART's clock and command byte, and takes received bytes from the interrupt into a
// ring for later reading. rx_interrupt fills the ring and collects status bits; a reader calls
// rx_status for the count, then rx_get that many times. UsartCommand shadows the last command
// written, so bits can be changed singly and the handler can write it again.
uint8_t RxRing[kRxRingBytes];
uint16_t RxHead = 0;
uint16_t RxTail = 0;
uint8_t RxStatusBits = 0;
uint32_t RxLost = 0;
uint32_t RxLostTold = 0;
uint8_t UsartCommand = 0;
bool SerialHooked = false;
InterruptHandler SavedSerialVector = nullptr;

namespace {

constexpr uint8_t kCounter2Control = 0xB6;  // counter 2, low then high byte, mode 3, binary

constexpr uint16_t kRxMask = kRxRingBytes - 1;

}  // namespace

uint8_t read_bios_byte(uint16_t offset) { return peek_bios(offset); }

int16_t set_baud_rate() {
  outp(kTimerControl, kCounter2Control);
  port_delay();
  uint16_t divisor = 128;
  int16_t family = 10;
  if (read_bios_byte(kClockFamilyByte) & kClock8MHzFamily) {
    divisor = 104;
    family = 8;
  }
  // Counter 2 expects both bytes, low first, so the high byte is written although it is 0 for 128
  // and 104.
  outp(kTimerCounter2, static_cast<uint8_t>(divisor & 0xFF));
  port_delay();
  outp(kTimerCounter2, static_cast<uint8_t>(divisor >> 8));
  port_delay();
  return family;
}

// Only bits set in mask change: from 17h, mask 20h and value 20h write 37h and return 17h.
// Interrupts are on at return, whatever they were at entry.
uint8_t set_command_bits(uint8_t mask, uint8_t value) {
  cpu_cli();
  const uint8_t previous = UsartCommand;
  UsartCommand = static_cast<uint8_t>((value & mask) | (UsartCommand & ~mask));
  outp(kUsartControlPort, UsartCommand);
  cpu_sti();
  return previous;
}

void rx_interrupt() {
  outp(kPicCommand, kReadInService);
  port_delay();
  if (inp(kPicCommand) & kIrq4) {
    const uint8_t status = inp(kUsartControlPort);
    if (status & kStatusRxReady) {
      const uint8_t data = inp(kUsartDataPort);
      cpu_sti();
      RxStatusBits |= status;
      // The command carries ER in both link states, so writing it again clears the latched error
      // flags.
      if (status & kStatusRewrite) outp(kUsartControlPort, UsartCommand);
      const uint16_t next = (RxHead + 1) & kRxMask;
      if (next == RxTail) {
        // Full: keep what is waiting, report the loss as an overrun.
        RxStatusBits |= kStatusOverrun;
        ++RxLost;
      } else {
        RxRing[RxHead] = data;
        RxHead = next;  // after the byte: the reader never sees an unwritten slot
      }
    }
  }
  outp(kPicCommand, kEndOfInterrupt);
}

RxStatus rx_status() {
  cpu_cli();
  const uint16_t head = RxHead;
  const uint16_t tail = RxTail;
  const uint8_t bits = RxStatusBits;
  RxStatusBits = 0;  // with the snapshot, so no bit falls between the two
  cpu_sti();
  RxStatus status;
  // The mask undoes the wrap: head 3 and tail 510 give 5.
  status.count = static_cast<uint16_t>((head - tail) & kRxMask);
  status.bits = bits;
  status.verdict = (bits & kStatusErrors) ? kRxErrorVerdict : 0;
  return status;
}

// Emptiness is not checked: a call with head equal to tail would make the count 511.
uint16_t rx_get() {
  cpu_cli();
  const uint8_t byte = RxRing[RxTail];
  RxTail = (RxTail + 1) & kRxMask;
  cpu_sti();
  return byte;
}

void rx_tell_losses() {
  cpu_cli();
  const uint32_t lost = RxLost;
  cpu_sti();
  if (lost == RxLostTold) return;
  char text[96];
  // With 7 lost and 4 already told, this reports 3 and 7 in all.
  std::snprintf(text, sizeof text, "receive overrun: %lu bytes lost (%lu in all): RxRing was full",
                static_cast<unsigned long>(lost - RxLostTold), static_cast<unsigned long>(lost));
  RxLostTold = lost;
  host_notice(text);
}

// Changes memory only; ports and the interrupt vector stay as they are.
void serial_reset() {
  for (uint8_t& byte : RxRing) byte = 0;
  RxHead = 0;
  RxTail = 0;
  RxStatusBits = 0;
  RxLost = 0;
  RxLostTold = 0;
  UsartCommand = 0;
  SerialHooked = false;
  SavedSerialVector = nullptr;
}
