// A bounded single-producer single-consumer ring of samples, lock-free: the
// sound card's callback thread on one side, the TNC's one thread on the
// other.  Each side owns its index and publishes it with release; the other
// reads it with acquire, so a slot is never read before it is written nor
// written before it is read.  Nothing blocks and nothing allocates after
// construction; what does not fit is refused and counted by the caller.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tnc {

class SampleRing {
 public:
  // Holds up to `capacity` samples.
  explicit SampleRing(size_t capacity) : slots_(capacity + 1) {}

  // Producer: writes up to n samples; returns how many fitted.
  size_t push(const float* samples, size_t n) {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    const size_t head = head_.load(std::memory_order_acquire);
    const size_t free = (head + slots_.size() - tail - 1) % slots_.size();
    const size_t count = std::min(n, free);
    for (size_t i = 0; i < count; ++i) slots_[(tail + i) % slots_.size()] = samples[i];
    tail_.store((tail + count) % slots_.size(), std::memory_order_release);
    return count;
  }

  // Consumer: reads up to n samples; returns how many there were.
  size_t pop(float* samples, size_t n) {
    const size_t head = head_.load(std::memory_order_relaxed);
    const size_t tail = tail_.load(std::memory_order_acquire);
    const size_t count = std::min(n, (tail + slots_.size() - head) % slots_.size());
    for (size_t i = 0; i < count; ++i) samples[i] = slots_[(head + i) % slots_.size()];
    head_.store((head + count) % slots_.size(), std::memory_order_release);
    return count;
  }

  // Either side: a snapshot, exact for the side that asks about its own work.
  size_t size() const {
    const size_t tail = tail_.load(std::memory_order_acquire);
    const size_t head = head_.load(std::memory_order_acquire);
    return (tail + slots_.size() - head) % slots_.size();
  }
  size_t capacity() const { return slots_.size() - 1; }
  size_t room() const { return capacity() - size(); }

 private:
  std::vector<float> slots_;
  alignas(64) std::atomic<size_t> head_{0};  // the consumer's
  alignas(64) std::atomic<size_t> tail_{0};  // the producer's
};

}  // namespace tnc
