// A clock double for tests of how the machine lives with a host that sleeps:
// like the real clock it is not virtual (the machine sleeps across quiet
// ticks and catches up), but time moves only in wait_until(), and every
// wait that sleeps overshoots its deadline by the next of the given
// lateness values, cycling (50 ms, 500 ms, 3 s: a loaded or suspended host),
// or, when it does not cycle, keeping to the last one (3 s once, then 0).
// A wait that finds a descriptor-less deadline already past returns at once,
// as ppoll() does.  Without a feeder descriptors are ignored: nothing is ever
// ready early.  A feeder is what reaches the descriptors while the host
// sleeps (bytes written into a socket, say): it is called at each time it
// names, and a wait on a descriptor that is then ready (poll(2), no timeout)
// ends there, late like any other wake.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "platform/host/clock.h"

namespace test_support {

class LateClock final : public host::Clock {
 public:
  explicit LateClock(std::vector<int64_t> lateness, bool cycle = true)
      : lateness_(std::move(lateness)), cycle_(cycle) {}

  int64_t now() override { return now_; }
  void wait_until(int64_t deadline, pollfd* fds, int nfds) override {
    if (ready(fds, nfds) || deadline <= now_) return;
    while (feed_ && next_feed_ < deadline) {
      now_ = std::max(now_, next_feed_);
      next_feed_ = feed_(now_);
      if (ready(fds, nfds)) {
        wake(now_);
        return;
      }
    }
    if (deadline == host::kNever) throw NeverEnds{};
    wake(deadline);
  }
  // `feed` is called with the time it asked for and returns the next one
  // (kNever: no more); first at `first`.
  void set_feeder(int64_t first, std::function<int64_t(int64_t now)> feed) {
    next_feed_ = first;
    feed_ = std::move(feed);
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
  static bool ready(pollfd* fds, int nfds) { return nfds > 0 && ::poll(fds, static_cast<nfds_t>(nfds), 0) > 0; }
  void wake(int64_t at) {
    ++sleeps_;
    const size_t i = cycle_ ? next_ % lateness_.size() : std::min(next_, lateness_.size() - 1);
    ++next_;
    now_ = at + lateness_[i];
    // What came while the host overslept is there when it wakes.
    while (feed_ && next_feed_ <= now_) next_feed_ = feed_(next_feed_);
  }

  const host::LocalTime start_{2026, 12, 20, 0, 12, 0, 0, 0};
  std::vector<int64_t> lateness_;
  bool cycle_;
  int64_t now_ = 0;
  size_t next_ = 0;
  int sleeps_ = 0;
  std::function<int64_t(int64_t)> feed_;
  int64_t next_feed_ = host::kNever;
};

}  // namespace test_support
