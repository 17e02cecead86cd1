/*
 * Keeps no running counters: a count is worked out on demand from the machine time passed since
 * the divisor was loaded. A control word sets how the next data bytes are read or written, and a
 * completed divisor goes through load(), which restarts the count and tells the board. Reset must
 * come before programming, as it forgets every divisor.
 */
#include "platform/pc98/pit.h"

namespace pc98 {
namespace {

constexpr uint8_t kAccessLatch = 0, kAccessLow = 1, kAccessHigh = 2, kAccessBoth = 3;

}  // namespace

void Pit::reset(int64_t input_hz) {
  input_hz_ = input_hz;
  for (Counter& counter : counters_) counter = Counter{};
}

void Pit::bind(PortBus& bus) {
  for (int i = 0; i < 3; ++i) {
    bus.bind_write(kCounterPorts[i], [this, i](uint8_t value) { write_counter(i, value); });
    bus.bind_read(kCounterPorts[i], [this, i] { return read_counter(i); });
  }
  bus.bind_write(kControlPort, [this](uint8_t value) { write_control(value); });
}

// At 2457600 Hz a divisor of 24576 gives 10000000 ns, a 10 ms tick; fractions of a nanosecond are
// dropped.
int64_t Pit::period_ns(int counter) const {
  const uint32_t divisor = counters_[counter].divisor;
  return divisor ? static_cast<int64_t>(divisor) * 1'000'000'000 / input_hz_ : 0;
}

int64_t Pit::output_hz(int counter) const {
  const uint32_t divisor = counters_[counter].divisor;
  return divisor ? input_hz_ / divisor : 0;
}

void Pit::write_control(uint8_t value) {
  const int index = value >> 6;
  if (index == 3) return;  // read-back is an 8254 command; the 8253 has none
  Counter& counter = counters_[index];
  const uint8_t access = (value >> 4) & 3;
  // Latching freezes the count for reading but leaves the access mode and a half-written divisor
  // alone.
  if (access == kAccessLatch) {
    counter.latch = current_count(counter);
    counter.latched = true;
    counter.read_high_next = false;
    return;
  }
  // The old divisor stays in force until a new one is loaded; only a half-written one is dropped.
  counter.access = access;
  counter.mode = (value >> 1) & 7;
  counter.high_next = false;
  counter.read_high_next = false;
  counter.latched = false;
}

void Pit::write_counter(int index, uint8_t value) {
  Counter& counter = counters_[index];
  switch (counter.access) {
    case kAccessLow:
      load(index, value);
      break;
    case kAccessHigh:
      load(index, static_cast<uint16_t>(value << 8));
      break;
    default:
      if (!counter.high_next) {
        // Held back until the high byte comes: 00h then 60h loads 6000h (24576) in one step.
        counter.pending = value;
        counter.high_next = true;
      } else {
        counter.high_next = false;
        load(index, static_cast<uint16_t>(counter.pending | value << 8));
      }
  }
}

void Pit::load(int index, uint16_t value) {
  Counter& counter = counters_[index];
  counter.divisor = value ? value : 65536;
  counter.loaded_at = now_();
  // Called last, so the callback already sees the new divisor and period.
  if (on_loaded) on_loaded(index);
}

uint16_t Pit::current_count(const Counter& counter) const {
  if (!counter.divisor) return 0;
  const int64_t elapsed = now_() - counter.loaded_at;
  // Input clocks since loading, without overflow for long runs.
  const int64_t clocks = elapsed / 1'000'000'000 * input_hz_ +
                         elapsed % 1'000'000'000 * input_hz_ / 1'000'000'000;
  // Runs from the divisor down to 1, then starts over; a full 65536 reads as 0 in 16 bits.
  return static_cast<uint16_t>(counter.divisor - clocks % counter.divisor);
}

uint8_t Pit::read_counter(int index) {
  Counter& counter = counters_[index];
  const uint16_t count = counter.latched ? counter.latch : current_count(counter);
  uint8_t result;
  if (counter.access == kAccessHigh) {
    result = count >> 8;
    counter.latched = false;
  } else if (counter.access == kAccessLow) {
    result = count & 0xFF;
    counter.latched = false;
  } else {
    result = counter.read_high_next ? count >> 8 : count & 0xFF;
    // The latch is held until the high byte is read, so both halves come from one count.
    if (counter.read_high_next) counter.latched = false;
    counter.read_high_next = !counter.read_high_next;
  }
  return result;
}

}  // namespace pc98
