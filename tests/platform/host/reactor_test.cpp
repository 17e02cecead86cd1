#include "platform/host/reactor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace {

using host::kMillisecond;
using host::kNever;
using host::kSecond;

// A pipe as a source's descriptor: readable once something is written.
struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0); }
  ~Pipe() {
    close(fds[0]);
    close(fds[1]);
  }
  void fill() { ASSERT_EQ(write(fds[1], "x", 1), 1); }
  void drain() {
    char c;
    while (read(fds[0], &c, 1) == 1) {
    }
  }
};

TEST(Reactor, CallsTheSourcesThatAreDueInTheOrderTheyWereAdded) {
  // Three sources on the real clock: two watched descriptors, one of them
  // readable, and one that has a deadline that has already come.
  host::RealClock clock;
  host::Reactor reactor(clock);
  Pipe quiet, busy;
  std::string calls;
  const int64_t start = clock.now();
  reactor.add({.fd = [&] { return quiet.fds[0]; }, .ready = [&](int64_t) { calls += 'q'; }});
  reactor.add({.fd = [&] { return busy.fds[0]; },
               .prepare = [&](int64_t) { calls += 'p'; },
               .ready = [&](int64_t) {
                 calls += 'b';
                 busy.drain();
               }});
  reactor.add({.fd = [&] { return quiet.fds[0]; },
               .deadline = [&](int64_t) { return start; },
               .ready = [&](int64_t) { calls += 'd'; }});
  busy.fill();
  reactor.run_until(start + 10 * kSecond);
  EXPECT_EQ(calls, "pbd");  // prepared before the wait; the quiet one left alone
}

// A descriptor with room to write wakes the wait only while its source
// has output waiting.
TEST(Reactor, WatchesForRoomToWriteOnlyWhileAsked) {
  host::RealClock clock;
  host::Reactor reactor(clock);
  Pipe pipe;  // empty: its write end has room, its read end nothing to read
  bool waiting = false;
  int calls = 0;
  reactor.add({.fd = [&] { return pipe.fds[1]; },
               .writing = [&] { return waiting; },
               .ready = [&](int64_t) { ++calls; }});
  for (const bool asked : {false, true}) {
    SCOPED_TRACE(asked);
    waiting = asked;
    calls = 0;
    const int64_t start = clock.now();
    const int64_t woke = reactor.run_until(start + 200 * kMillisecond);
    EXPECT_EQ(calls, asked ? 1 : 0);
    if (asked) {
      EXPECT_LT(woke - start, 150 * kMillisecond);
    }
  }
}

TEST(Reactor, WakesAtTheEarliestDeadlineAndAsksSourcesWithoutDescriptorEveryTime) {
  const struct {
    const char* name;
    int64_t until, deadline;
    int64_t woke;
    const char* calls;  // d: the source with the deadline, a: the one with nothing
  } cases[] = {
      {"the source's deadline first", 5 * kSecond, 2 * kSecond, 2 * kSecond, "da"},
      {"the wait's own end first", 1 * kSecond, 2 * kSecond, 1 * kSecond, "a"},
      {"no deadline at all", 3 * kSecond, kNever, 3 * kSecond, "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host::VirtualClock clock({2026, 12, 20, 0, 12, 0, 0, 0});
    host::Reactor reactor(clock);
    std::string calls;
    int fd = 7;  // watched by nobody: the virtual clock ignores descriptors
    reactor.add({.fd = [&] { return fd; },
                 .deadline = [&](int64_t) { return c.deadline; },
                 .ready = [&](int64_t) { calls += 'd'; }});
    reactor.add({.ready = [&](int64_t) { calls += 'a'; }});
    EXPECT_EQ(reactor.run_until(c.until), c.woke);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(reactor.next_deadline(0), c.deadline);
  }
}

TEST(Reactor, ASourceRemovedByAnotherIsNotCalledAndTheReactorStaysUsable) {
  host::VirtualClock clock({2026, 12, 20, 0, 12, 0, 0, 0});
  host::Reactor reactor(clock);
  std::string calls;
  int second = 0;
  bool thrown = false;
  reactor.add({.deadline = [](int64_t) { return kMillisecond; },
               .ready = [&](int64_t) {
                 calls += '1';
                 reactor.remove(second);
               }});
  second = reactor.add({.ready = [&](int64_t) { calls += '2'; }});
  reactor.add({.ready = [&](int64_t now) {
    calls += '3';
    if (now == kMillisecond && !thrown) {
      thrown = true;
      throw std::runtime_error("a signal ends the program");
    }
  }});
  EXPECT_THROW(reactor.run_until(kSecond), std::runtime_error);
  EXPECT_EQ(calls, "13");
  reactor.run_until(kSecond);
  EXPECT_EQ(calls, "1313");
}

TEST(Reactor, AVirtualWaitWithNothingAheadIsAnError) {
  host::VirtualClock clock({2026, 12, 20, 0, 12, 0, 0, 0});
  host::Reactor reactor(clock);
  reactor.add({.ready = [](int64_t) {}});
  EXPECT_THROW(reactor.run_until(kNever), std::logic_error);
}

}  // namespace
