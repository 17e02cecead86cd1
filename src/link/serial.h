// The RS-232C port as the link drives it: the 8251A USART, its clock from
// 8253 counter 2, and the receive interrupt on IRQ 4 of the 8259A.
//
//   00h  8259A: OCW2/OCW3 write, IRR/ISR read     02h  8259A mask (bit 4: IRQ 4)
//   30h  8251A data                               32h  8251A mode, command, status
//   35h  8255 port C: bit 0 receive-ready interrupt enable, bit 1 transmitter
//        empty, bit 2 transmit ready
//   75h  8253 counter 2 (the USART clock)         77h  8253 control word
//
// Command bytes in use: 32h after set-up (RTS, ER, DTR), 17h receive state
// (ER, RxE, DTR, TxEN), 37h transmit state (17h and RTS); 00h when closed.
// Status bits read: 0 TxRDY, 1 RxRDY, 3 PE, 4 OE, 5 FE, 7 DSR.
//
// Received bytes go into RxRing under interrupt; the tick takes them out.
// RxHead is written only by rx_interrupt, RxTail only by rx_get.  A ring
// holds at most 511 bytes: a byte that finds it full is dropped and counted
// as an overrun, so what was received before is kept.
#pragma once
#include <cstdint>

#include "platform/cpu.h"

constexpr uint16_t kPicCommand = 0x00;
constexpr uint16_t kPicMask = 0x02;
constexpr uint16_t kUsartDataPort = 0x30;
constexpr uint16_t kUsartControlPort = 0x32;
constexpr uint16_t kSystemPortB = 0x33;
constexpr uint16_t kSystemPortC = 0x35;
constexpr uint16_t kTimerCounter0 = 0x71;
constexpr uint16_t kTimerCounter2 = 0x75;
constexpr uint16_t kTimerControl = 0x77;

constexpr uint8_t kEndOfInterrupt = 0x20;   // non-specific EOI
constexpr uint8_t kReadInService = 0x0B;    // OCW3: next read of 00h is the ISR
constexpr uint8_t kIrq4 = 0x10;
constexpr uint8_t kSerialVector = 0x0C;     // IRQ 4

constexpr uint8_t kStatusTxReady = 0x01;
constexpr uint8_t kStatusRxReady = 0x02;
constexpr uint8_t kStatusOverrun = 0x10;
constexpr uint8_t kStatusErrors = 0x38;     // PE, OE, FE
constexpr uint8_t kStatusRewrite = 0xA0;    // DSR, FE: the command is written again

// BIOS data 0000:0501, bit 7: the 8 MHz clock family (else 10 MHz), which
// decides the divisors of both the tick and the USART clock.
constexpr uint16_t kClockFamilyByte = 0x0501;
constexpr uint8_t kClock8MHzFamily = 0x80;

constexpr uint8_t kCommandReceive = 0x17;
constexpr uint8_t kCommandTransmit = 0x37;

constexpr uint16_t kRxRingBytes = 512;
constexpr uint16_t kRxErrorVerdict = 4100;  // 1004h

extern uint8_t RxRing[kRxRingBytes];
extern uint16_t RxHead;
extern uint16_t RxTail;
extern uint8_t RxStatusBits;
// Bytes rx_interrupt could not keep (RxRing full), and how many of them
// the operator has been told of.
extern uint32_t RxLost;
extern uint32_t RxLostTold;
extern uint8_t UsartCommand;
extern bool SerialHooked;
extern InterruptHandler SavedSerialVector;

struct RxStatus {
  uint16_t count;   // bytes waiting in RxRing
  uint8_t bits;     // the status bits collected since the last call
  uint16_t verdict; // 4100 when PE, OE or FE is among them, else 0
};

int16_t set_baud_rate();  // 8 or 10, the clock family
RxStatus rx_status();
uint16_t rx_get();  // only after rx_status gave a count
uint8_t set_command_bits(uint8_t mask, uint8_t value);  // the previous command
uint8_t read_bios_byte(uint16_t offset);
void rx_interrupt();
// Main line: a notice for the bytes lost since the last one, if any.
void rx_tell_losses();
void serial_reset();
