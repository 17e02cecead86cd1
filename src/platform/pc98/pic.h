// 8259A programmable interrupt controller, the master of the PC-9801, at
// ports 00h and 02h.  IRQ n is vector 08h + n.
//
//   00h write  bit 4 = 1: ICW1 (initialisation: accepted, not needed here)
//              bit 4 = 0, bit 3 = 1: OCW3; bits 1..0 = 11b: next read of 00h
//                gives the ISR, 10b: the IRR
//              bit 4 = 0, bit 3 = 0: OCW2; 20h non-specific EOI, 60h + n
//                specific EOI for IRQ n
//   00h read   IRR or ISR, as OCW3 selected (IRR after reset)
//   02h write  IMR (OCW1): bit n = 1 masks IRQ n
//   02h read   IMR
//
// Fixed priority, IRQ 0 highest.  Requests are edge-triggered: a rising
// line sets its IRR bit.  A request is delivered when it is not masked and
// no request of equal or higher priority is in service, so a handler that
// enables interrupts can be preempted by a higher-priority request only.
#pragma once
#include <cstdint>

#include "platform/pc98/port_bus.h"

namespace pc98 {

class Pic {
 public:
  static constexpr Port kCommandPort = 0x00;
  static constexpr Port kMaskPort = 0x02;
  static constexpr uint8_t kVectorBase = 0x08;

  void reset();
  void bind(PortBus& bus);

  // An interrupt line from a device.
  void raise(int irq);
  // The request the CPU would take now, or -1.
  int pending() const;
  // The CPU takes the pending request: its IRR bit moves to the ISR.
  int acknowledge();

  uint8_t irr() const { return irr_; }
  uint8_t isr() const { return isr_; }
  uint8_t imr() const { return imr_; }

 private:
  void write_command(uint8_t value);
  void end_of_interrupt();

  uint8_t irr_ = 0;
  uint8_t isr_ = 0;
  uint8_t imr_ = 0xFF;
  bool read_isr_ = false;
};

}  // namespace pc98
