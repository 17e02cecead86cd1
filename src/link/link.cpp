// Opening and closing the port for an operating period: the USART set up,
// its interrupt hooked and the link left in receive state by the pump.
#include "link/link.h"

#include "common/delay.h"
#include "platform/cpu.h"
#include "platform/ports.h"

namespace {

constexpr uint8_t kUsartIdle = 0x00;
constexpr uint8_t kUsartInternalReset = 0x40;
constexpr uint8_t kUsartMode = 0x4E;        // async, x16, 8 bits, no parity, 1 stop
constexpr uint8_t kUsartSetUp = 0x32;       // RTS, ER, DTR
constexpr uint8_t kPortCInterrupts = 0x07;  // receive ready, transmitter empty, transmit ready
constexpr uint8_t kPortCRxReady = 0x01;

}  // namespace

void serial_open() {
  cpu_cli();
  outp(kPicMask, inp(kPicMask) | kIrq4);

  for (int i = 0; i < 3; ++i) {
    outp(kUsartControlPort, kUsartIdle);
    port_delay();
  }
  outp(kUsartControlPort, kUsartInternalReset);
  port_delay();
  outp(kUsartControlPort, kUsartMode);
  port_delay();
  outp(kUsartControlPort, kUsartSetUp);
  UsartCommand = kUsartSetUp;

  // Saved once: a second open must not keep its own handler as the one to
  // put back.
  if (!SerialHooked) {
    SavedSerialVector = dos_get_vector(kSerialVector);
    dos_set_vector(kSerialVector, rx_interrupt);
    SerialHooked = true;
  }

  link_receive();  // leaves interrupts enabled; IRQ 4 is still masked

  outp(kSystemPortC, static_cast<uint8_t>((inp(kSystemPortC) & ~kPortCInterrupts) | kPortCRxReady));
  outp(kPicMask, inp(kPicMask) & ~kIrq4);
  cpu_sti();
}

void serial_close() {
  outp(kUsartControlPort, kUsartIdle);
  if (SerialHooked) {
    dos_set_vector(kSerialVector, SavedSerialVector);
    cpu_cli();
    outp(kPicMask, inp(kPicMask) | kIrq4);
    cpu_sti();
    SerialHooked = false;
  }
}

void link_state_reset() {
  serial_reset();
  pump_reset();
}
