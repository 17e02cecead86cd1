// A clock double for tests of how the machine lives with a host that sleeps:
// like the real clock it is not virtual (the machine sleeps across quiet
// ticks and catches up), but time moves only in wait_until(), and every
// wait that sleeps overshoots its deadline by the next of the given
// lateness values, cycling (50 ms, 500 ms, 3 s: a loaded or suspended host),
// or, when it does not cycle, keeping to the last one (3 s once, then 0).
// A wait that finds a descriptor-less deadline already past returns at once,
// as ppoll() does.  Descriptors are ignored: nothing is ever ready early.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/host/clock.h"

namespace test_support {

class LateClock final : public host::Clock {
 public:
  explicit LateClock(std::vector<int64_t> lateness, bool cycle = true)
      : lateness_(std::move(lateness)), cycle_(cycle) {}

  int64_t now() override { return now_; }
  void wait_until(int64_t deadline, pollfd*, int) override {
    if (deadline <= now_) return;
    if (deadline == host::kNever) throw NeverEnds{};
    ++sleeps_;
    const size_t at = cycle_ ? next_ % lateness_.size() : std::min(next_, lateness_.size() - 1);
    ++next_;
    now_ = deadline + lateness_[at];
  }
  host::LocalTime local_time() override {
    host::LocalTime t = start_;
    t.second = static_cast<int>(now_ / host::kSecond % 60);
    t.minute = static_cast<int>(now_ / (60 * host::kSecond) % 60);
    t.hundredths = static_cast<int>(now_ % host::kSecond / (10 * host::kMillisecond));
    return t;
  }
  int64_t next_wall_second() override { return (now_ / host::kSecond + 1) * host::kSecond; }
  bool is_virtual() const override { return false; }

  // How many times the host went to sleep.
  int sleeps() const { return sleeps_; }

  // Thrown by a wait without end, which on a real host would hang.
  struct NeverEnds {};

 private:
  const host::LocalTime start_{2026, 12, 20, 0, 12, 0, 0, 0};
  std::vector<int64_t> lateness_;
  bool cycle_;
  int64_t now_ = 0;
  size_t next_ = 0;
  int sleeps_ = 0;
};

}  // namespace test_support
