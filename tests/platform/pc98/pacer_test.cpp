// The pacer on a small board of its own, on a host that sleeps and wakes
// late: the machine leads the host through what the line brought by a rest
// at most and never while it sends or sounds, keeps pace after a late wake,
// gives up what a suspended host owes, and owes short delays.
#include "platform/pc98/pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "support/late_clock.h"
#include "support/socket_line.h"

namespace {

using host::kMillisecond;
using host::kNever;
using host::kSecond;
using pc98::Pacer;
using test_support::LateClock;
using test_support::SocketLine;

constexpr int64_t kTick = 10 * kMillisecond;
constexpr int64_t kByteTime = kSecond / 120;  // the receiver's pace

// What happened at a machine time, and the host's time then.
struct Moment {
  int64_t machine, host;
  int64_t lead() const { return machine - host; }
};

// A timer that ticks every 10 ms; a receiver that takes the line's bytes at
// its pace into a ring; each tick shows one byte from the ring and sends
// one queued byte.  The line is watched as the machine watches it.
struct Board final : pc98::PacedBoard {
  explicit Board(std::vector<int64_t> lateness, bool cycle = true)
      : clock(std::move(lateness), cycle), reactor(clock), pacer(clock, reactor, *this) {
    reactor.add({
        .fd = [this] { return pacer.line_rest_until() ? -1 : line.wait_fd(); },
        .deadline = [this](int64_t) { return pacer.line_rest_until() ? pacer.line_rest_until() : kNever; },
        .ready =
            [this](int64_t now) {
              pacer.line_read(now);
              line.pump(now - pacer.slip());
            },
    });
  }

  int64_t now() const override { return time; }
  int64_t tick_period() const override { return kTick; }
  int64_t next_device_event() const override { return std::min(next_tick, next_byte_at()); }
  int64_t next_byte_at() const override {
    const int64_t ready = line.receive_ready_at(time);
    return ready == kNever ? kNever : std::max(gate, ready);
  }
  int64_t next_send_at() const override { return kNever; }
  int64_t line_ready_at(int64_t t) const override { return line.receive_ready_at(t); }
  void advance(int64_t t) override {
    time = std::max(time, t);
    if (time >= next_tick) {
      ticks.push_back({time, clock.now()});
      pacer.tick();
      if (!ring.empty()) {
        shown += ring.front();
        shown_at.push_back({time, clock.now()});
        ring.pop_front();
        ++screen;
      }
      if (to_send > 0) {
        --to_send;
        sent_at.push_back({time, clock.now()});
        pacer.sent();
      }
      next_tick += kTick;
    }
    uint8_t byte, errors;
    if (gate <= time && line.receive(time, &byte, &errors)) {
      ring.push_back(static_cast<char>(byte));
      gate = time + kByteTime;
      pacer.received();
    }
  }
  void skip_to(int64_t t) override {
    time = t;
    next_tick = t + kTick;
  }
  bool screen_changed(bool take) override {
    const bool changed = screen != seen_screen;
    if (take) seen_screen = screen;
    return changed;
  }
  bool in_interrupt() const override { return interrupt; }

  // The program's main line: `step` between waits until machine time `end`.
  template <typename Step>
  void run(int64_t end, Step step) {
    while (time < end) {
      step();
      pacer.wait_until(kNever);
    }
  }
  // The TNC sends `text`, a byte every `period` of host time from `start`.
  void stream(const std::string& text, int64_t start, int64_t period) {
    clock.set_feeder(start, [this, text, start, period](int64_t) {
      line.arrive(text[arrived++]);
      return arrived < text.size() ? start + static_cast<int64_t>(arrived) * period : kNever;
    });
  }

  LateClock clock;
  host::Reactor reactor;
  SocketLine line;
  Pacer pacer;
  int64_t time = 0;
  int64_t next_tick = kTick;
  int64_t gate = 0;
  std::deque<char> ring;
  std::string shown;
  std::vector<Moment> ticks, shown_at, sent_at;
  int to_send = 0;
  int screen = 0, seen_screen = 0;
  bool interrupt = false;
  size_t arrived = 0;
};

std::string text_of(size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i) text += static_cast<char>('A' + i % 26);
  return text;
}

void expect_every_tick(const Board& board) {
  ASSERT_FALSE(board.ticks.empty());
  for (size_t i = 0; i < board.ticks.size(); ++i)
    ASSERT_EQ(board.ticks[i].machine, static_cast<int64_t>(i + 1) * kTick) << i;
}

TEST(Pacer, LeadsTheHostThroughWhatTheLineBroughtByARestAtMost) {
  const struct {
    const char* name;
    int64_t period;  // between bytes; 0: all at once
  } cases[] = {{"20 a second", kSecond / 20},
               {"50 a second", kSecond / 50},
               {"the line's full rate", kByteTime},
               {"a burst", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Board board({0});
    const std::string text = text_of(100);
    const int64_t start = 3 * kSecond + 3 * kMillisecond;
    auto arrival = [&](size_t i) { return start + static_cast<int64_t>(i) * c.period; };
    board.stream(text, start, c.period);
    int sleeps_quiet = 0, sleeps_streaming = 0;
    const int64_t stream_end = arrival(text.size());
    board.run(stream_end + 2 * kSecond, [&] {
      if (board.time < start) sleeps_quiet = board.clock.sleeps();
      if (board.time < stream_end) sleeps_streaming = board.clock.sleeps() - sleeps_quiet;
    });
    ASSERT_EQ(board.shown, text);
    expect_every_tick(board);
    // A quiet board lets the host sleep a second at a time.
    EXPECT_LE(sleeps_quiet, 4);
    // Every byte shown after it came, ahead of the host by a rest at most.
    int64_t most = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      const Moment& shown = board.shown_at[i];
      ASSERT_GE(shown.machine, arrival(i)) << i;
      ASSERT_GE(shown.lead(), 0) << i;
      ASSERT_LE(shown.lead(), Pacer::kLineRest) << i;
      most = std::max(most, shown.lead());
      // Further apart than a rest: each shown the moment it came.
      if (c.period > Pacer::kLineRest) {
        ASSERT_EQ(shown.host, arrival(i)) << i;
      }
    }
    if (c.period > 0 && c.period < Pacer::kLineRest) {
      // The line read once a rest, not a wake a byte, at its full rate too
      // (there the end of each short backlog may cost a wake more).
      const int rests = static_cast<int>((stream_end - start) / Pacer::kLineRest);
      EXPECT_LE(sleeps_streaming, (c.period == kByteTime ? 2 * rests : rests) + 4);
    }
    // A backlog is shown through ahead of the host, by nearly a rest.
    if (c.period == 0) {
      EXPECT_GE(most, Pacer::kLineRest - kTick);
    }
  }
}

TEST(Pacer, TheEndOfABurstIsShownAsSoonAsTheLeadsLimitAllows) {
  // Fifteen characters at the line's full rate: the ticks fall behind by
  // two or three, which the lead's limit holds back at the last rest.
  Board board({0});
  const std::string text = text_of(15);
  const int64_t start = 2 * kSecond + 3 * kMillisecond;
  board.stream(text, start, kByteTime);
  board.run(4 * kSecond, [] {});
  ASSERT_EQ(board.shown, text);
  expect_every_tick(board);
  const int64_t last_came = start + static_cast<int64_t>(text.size() - 1) * kByteTime;
  for (const Moment& shown : board.shown_at) ASSERT_LE(shown.lead(), Pacer::kLineRest) << shown.machine;
  // Shown by the ticks the backlog needs, not a rest later.
  EXPECT_LE(board.shown_at.back().host - last_came, 3 * kTick);
}

TEST(Pacer, WhileItSendsOrSoundsTheMachineDoesNotLeadTheHost) {
  const struct {
    const char* name;
    bool sends;
  } cases[] = {{"sending", true}, {"sounding", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Board board({0});
    const std::string text = text_of(200);
    const int64_t start = kSecond + 3 * kMillisecond;
    board.stream(text, start, kSecond / 50);
    const int64_t from = 2 * kSecond, to = 4 * kSecond;
    bool started = false;
    int64_t next_beep = from;
    board.run(6 * kSecond, [&] {
      if (board.time < from || board.time >= to) return;
      if (c.sends && !started) board.to_send = 200;
      started = true;
      if (!c.sends && board.time >= next_beep) {
        board.pacer.sounded();
        next_beep += 100 * kMillisecond;
      }
    });
    ASSERT_TRUE(started);
    ASSERT_EQ(board.shown, text);
    expect_every_tick(board);
    // The first byte may go out at a tick the machine led to; from then on
    // it keeps the host's pace, as every tick of the span does.
    int64_t began = from;
    if (c.sends) {
      ASSERT_EQ(board.sent_at.size(), 200u);
      began = board.sent_at[0].machine;
      EXPECT_LE(board.sent_at[0].lead(), Pacer::kLineRest);
      for (const Moment& sent : board.sent_at)
        if (sent.machine > began) {
          ASSERT_LE(sent.lead(), 0) << sent.machine;
        }
    }
    bool led_before = false;
    for (const Moment& tick : board.ticks) {
      if (tick.machine < from) led_before = led_before || tick.lead() > 0;
      if (tick.machine > began && tick.machine < to) {
        ASSERT_LE(tick.lead(), 0) << tick.machine;
      }
    }
    EXPECT_TRUE(led_before);
  }
}

TEST(Pacer, AfterALateWakeItCatchesUpTickByTickAndThenKeepsPace) {
  const struct {
    const char* name;
    int64_t late;
  } cases[] = {{"500 ms", 500 * kMillisecond}, {"3 s", 3 * kSecond}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first sleep overshoots; the host is on time after that.
    Board board({c.late, 0}, false);
    bool started = false;
    board.run(8 * kSecond, [&] {
      if (!started && board.clock.now() > kSecond) {
        // Behind the host by the late wake: the sending starts here.
        started = true;
        board.to_send = 40;
      }
    });
    expect_every_tick(board);
    ASSERT_EQ(board.sent_at.size(), 40u);
    // What goes out is not squeezed into the catch-up: a tick apart on the
    // host's clock too.
    for (size_t i = 1; i < board.sent_at.size(); ++i)
      ASSERT_GE(board.sent_at[i].host - board.sent_at[i - 1].host, kTick) << i;
    // Once quiet again it catches up: the last second's ticks are on time.
    EXPECT_LE(board.ticks.back().host - board.ticks.back().machine, kTick);
  }
}

TEST(Pacer, AHostAwayLongerThanTheLimitGivesUpWhatItOwes) {
  constexpr int64_t kAway = Pacer::kCatchUpLimit + 10 * kSecond;
  Board board({kAway, 0}, false);
  board.run(kAway + 5 * kSecond, [] {});
  // The ticks of the time away are not handled; those after come on time.
  EXPECT_LT(board.ticks.size(), static_cast<size_t>(20 * kSecond / kTick));
  const Moment& last = board.ticks.back();
  EXPECT_GE(last.machine, kAway);
  EXPECT_LE(last.host - last.machine, kTick);
  for (size_t i = 1; i < board.ticks.size(); ++i)
    ASSERT_GE(board.ticks[i].machine - board.ticks[i - 1].machine, kTick) << i;
}

TEST(Pacer, ShortDelaysAreOwedUntilTheyMakeAMillisecondExceptInAnInterrupt) {
  const struct {
    const char* name;
    bool interrupt;
    int delays;
    int64_t moved;  // machine time
  } cases[] = {
      {"999 of a microsecond", false, 999, 0},
      {"1000 of a microsecond", false, 1000, kMillisecond},
      {"2000 in an interrupt", true, 2000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Board board({0});
    board.interrupt = c.interrupt;
    for (int i = 0; i < c.delays; ++i) board.pacer.delay(1000);
    EXPECT_EQ(board.time, c.moved);
    EXPECT_EQ(board.clock.sleeps(), c.moved ? 1 : 0);
  }
  // A delay of a millisecond or more is waited at once, in an interrupt too.
  Board board({0});
  board.interrupt = true;
  board.pacer.delay(2 * kMillisecond);
  EXPECT_EQ(board.time, 2 * kMillisecond);
}

}  // namespace
