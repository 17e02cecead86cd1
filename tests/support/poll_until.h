// Waiting for something a process of the test does: `done` is polled until
// it holds, for at most `seconds` on the wall clock.  The bound only guards
// against hanging; counted in real time, slow polls on a loaded machine
// cannot stretch it past the test's own time limit.
#pragma once
#include <poll.h>

#include <chrono>

namespace test_support {

template <class Done>
bool poll_until(double seconds, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    poll(nullptr, 0, 50);
  }
}

}  // namespace test_support
