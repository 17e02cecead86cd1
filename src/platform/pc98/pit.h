// 8253 programmable interval timer at ports 71h, 73h, 75h (counters 0..2)
// and 77h (control word).  Its input clock is 1.9968 MHz on the 8 MHz family
// and 2.4576 MHz on the 10 MHz family (BIOS work area 0501h bit 7).
//
//   77h write  bits 7..6 counter, 5..4 access (00 latch, 01 low byte,
//              10 high byte, 11 low then high), 3..1 mode, 0 BCD
//   7xh write  a divisor byte for that counter; a divisor of 0 means 65536
//   7xh read   the count (derived from the time since the divisor was loaded)
//
// Counter 0 is the system tick (IRQ 0); counter 2 clocks the 8251A.  The
// board learns of a newly loaded divisor through on_loaded.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/pc98/port_bus.h"

namespace pc98 {

class Pit {
 public:
  static constexpr Port kCounterPorts[3] = {0x71, 0x73, 0x75};
  static constexpr Port kControlPort = 0x77;
  static constexpr int64_t kClock8MHzFamily = 1'996'800;
  static constexpr int64_t kClock10MHzFamily = 2'457'600;

  explicit Pit(std::function<int64_t()> now) : now_(std::move(now)) {}
  void reset(int64_t input_hz);
  void bind(PortBus& bus);

  int64_t input_hz() const { return input_hz_; }
  // The divisor last loaded into a counter, 0 while none has been.
  uint32_t divisor(int counter) const { return counters_[counter].divisor; }
  // Counter 0's period in nanoseconds, 0 while it is not programmed.
  int64_t period_ns(int counter) const;
  // The output frequency of a counter in Hz (integer part), 0 while unprogrammed.
  int64_t output_hz(int counter) const;

  std::function<void(int counter)> on_loaded;

 private:
  struct Counter {
    uint8_t access = 3;      // 1 low, 2 high, 3 low then high
    uint8_t mode = 3;
    bool high_next = false;  // low byte written, high byte awaited
    bool latched = false;
    uint16_t latch = 0;
    bool read_high_next = false;
    uint16_t pending = 0;    // divisor being written
    uint32_t divisor = 0;    // 1..65536 once loaded
    int64_t loaded_at = 0;
  };
  void write_control(uint8_t value);
  void write_counter(int index, uint8_t value);
  uint8_t read_counter(int index);
  uint16_t current_count(const Counter& counter) const;
  void load(int index, uint16_t value);

  std::function<int64_t()> now_;
  int64_t input_hz_ = kClock10MHzFamily;
  Counter counters_[3];
};

}  // namespace pc98
