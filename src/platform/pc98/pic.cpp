#include "platform/pc98/pic.h"

namespace pc98 {
namespace {

constexpr uint8_t kIcw1 = 0x10;
constexpr uint8_t kOcw3 = 0x08;
constexpr uint8_t kOcw3ReadRegister = 0x02;
constexpr uint8_t kOcw3ReadIsr = 0x01;
constexpr uint8_t kOcw2NonSpecificEoi = 0x20;
constexpr uint8_t kOcw2SpecificEoi = 0x60;

}  // namespace

void Pic::reset() {
  irr_ = 0;
  isr_ = 0;
  imr_ = 0xFF;
  read_isr_ = false;
}

void Pic::bind(PortBus& bus) {
  bus.bind_read(kCommandPort, [this] { return read_isr_ ? isr_ : irr_; });
  bus.bind_write(kCommandPort, [this](uint8_t value) { write_command(value); });
  bus.bind_read(kMaskPort, [this] { return imr_; });
  bus.bind_write(kMaskPort, [this](uint8_t value) { imr_ = value; });
}

void Pic::write_command(uint8_t value) {
  if (value & kIcw1) {
    // Initialisation: the BIOS already did it; the chip keeps its programming.
    return;
  }
  if (value & kOcw3) {
    if (value & kOcw3ReadRegister) read_isr_ = value & kOcw3ReadIsr;
    return;
  }
  if ((value & 0xE0) == kOcw2NonSpecificEoi) {
    end_of_interrupt();
  } else if ((value & 0xE0) == kOcw2SpecificEoi) {
    isr_ &= static_cast<uint8_t>(~(1u << (value & 7)));
  }
}

void Pic::end_of_interrupt() {
  // Clears the highest-priority bit in service.
  for (int irq = 0; irq < 8; ++irq) {
    if (isr_ & (1u << irq)) {
      isr_ &= static_cast<uint8_t>(~(1u << irq));
      return;
    }
  }
}

void Pic::raise(int irq) { irr_ |= static_cast<uint8_t>(1u << irq); }

int Pic::pending() const {
  const uint8_t requests = irr_ & static_cast<uint8_t>(~imr_);
  if (!requests) return -1;  // the usual case, at every platform call
  for (int irq = 0; irq < 8; ++irq) {
    if (isr_ & (1u << irq)) return -1;  // this level or a higher one is in service
    if (requests & (1u << irq)) return irq;
  }
  return -1;
}

int Pic::acknowledge() {
  const int irq = pending();
  if (irq >= 0) {
    irr_ &= static_cast<uint8_t>(~(1u << irq));
    isr_ |= static_cast<uint8_t>(1u << irq);
  }
  return irq;
}

}  // namespace pc98
