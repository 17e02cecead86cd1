// The machine on a host that wakes late: every tick and every received byte
// reach the program as on the virtual clock, what goes out keeps its pace,
// and a quiet machine lets the host sleep.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/host/beeper.h"
#include "platform/host/display.h"
#include "platform/host/script_keys.h"
#include "platform/host/script_line.h"
#include "platform/pc98/machine.h"
#include "platform/ports.h"
#include "platform/vram.h"
#include "support/late_clock.h"
#include "support/socket_line.h"

namespace {

using host::kMillisecond;
using host::kSecond;
using test_support::LateClock;
using test_support::SocketLine;

constexpr int64_t kTick = 10 * kMillisecond;

// A small program in the manner of the real one: the serial interrupt puts
// each byte into a ring, the tick shows one byte a tick from it and sends
// one queued byte every other tick.
struct Program {
  host::Clock* clock = nullptr;
  std::vector<int64_t> ticks;        // machine time of each tick
  std::string received;              // as the serial interrupt got them
  std::vector<int64_t> received_at;  // machine time
  std::deque<uint8_t> ring;
  std::string shown;
  std::vector<int64_t> shown_late;  // host time less machine time, per byte shown
  std::vector<int64_t> shown_at_host;
  int to_send = 0;
  std::vector<int64_t> sent_at_host;
} program;

int64_t now() { return pc98::Machine::current().now(); }

void tick_handler() {
  program.ticks.push_back(now());
  if (program.to_send > 0 && program.ticks.size() % 2 == 0 && (inp(0x32) & 0x01)) {
    outp(0x30, static_cast<uint8_t>('A' + program.to_send % 26));
    --program.to_send;
    program.sent_at_host.push_back(program.clock->now());
  }
  if (!program.ring.empty()) {
    const size_t at = program.shown.size() % (kTextColumns * kTextRows);
    text_vram()[2 * at] = program.ring.front();
    program.shown += static_cast<char>(program.ring.front());
    program.shown_late.push_back(program.clock->now() - now());
    program.shown_at_host.push_back(program.clock->now());
    program.ring.pop_front();
  }
  outp(0x00, 0x20);
}

void rx_handler() {
  if (inp(0x32) & 0x02) {
    const uint8_t byte = inp(0x30);
    program.received += static_cast<char>(byte);
    program.received_at.push_back(now());
    program.ring.push_back(byte);
  }
  outp(0x00, 0x20);
}

void start_timer_and_serial() {
  outp(0x77, 0x36);
  outp(0x71, 0x00);
  outp(0x71, 0x60);  // 24576: 10 ms
  dos_set_vector(0x08, tick_handler);
  outp(0x77, 0xB6);
  outp(0x75, 128);
  outp(0x75, 0);  // 1200 bit/s with the x16 mode below
  for (int i = 0; i < 3; ++i) outp(0x32, 0x00);
  outp(0x32, 0x40);
  outp(0x32, 0x4E);
  outp(0x32, 0x17);
  dos_set_vector(0x0C, rx_handler);
  outp(0x35, (inp(0x35) & ~0x07) | 0x01);
  outp(0x02, inp(0x02) & ~0x11);
}

// Varied text, as a station sends it.
std::string station_text(size_t length) {
  static const char* const kWords[] = {"CQ", "DE", "JA1ABC", "UR", "RST", "599", "QSL", "TNX",
                                       "73", "NAME", "HIRO", "QTH", "TOKYO", "K"};
  std::string text;
  for (size_t i = 0; text.size() < length; ++i) {
    text += kWords[(i * 7 + i / 5) % std::size(kWords)];
    text += i % 9 == 8 ? '\r' : ' ';
  }
  text.resize(length);
  return text;
}

struct Rig {
  explicit Rig(std::unique_ptr<host::Clock> c, host::Line* other_line = nullptr) : clock(std::move(c)) {
    program = Program{};
    program.clock = clock.get();
    machine = std::make_unique<pc98::Machine>(
        pc98::MachineConfig{},
        pc98::HostDevices{*clock, other_line ? *other_line : line, keys, display, beeper});
  }
  // Runs the program until the machine's time reaches `end`; `step` is
  // called on the main line between waits.
  template <typename Step>
  void run(int64_t end, Step step) {
    start_timer_and_serial();
    while (now() < end) {
      step();
      cpu_idle();
    }
  }

  std::unique_ptr<host::Clock> clock;
  host::ScriptLine line;
  host::ScriptKeys keys;
  host::HeadlessDisplay display;
  host::RecorderBeeper beeper;
  std::unique_ptr<pc98::Machine> machine;
};

TEST(LateHost, EveryTickAndEveryReceivedByteComeAsOnTheVirtualClock) {
  const std::string text = station_text(600);
  auto run = [&](std::unique_ptr<host::Clock> clock) {
    Rig rig(std::move(clock));
    rig.line.deliver(200 * kMillisecond, text);
    rig.line.deliver(7 * kSecond, "73 TU SK\r");
    rig.run(10 * kSecond, [] {});
    return program;
  };
  const Program expected = run(std::make_unique<host::VirtualClock>(host::LocalTime{2026, 12, 20, 0, 12, 0, 0, 0}));
  ASSERT_EQ(expected.received, text + "73 TU SK\r");
  ASSERT_EQ(expected.shown, expected.received);
  const struct {
    const char* name;
    std::vector<int64_t> lateness;
  } cases[] = {
      {"50 ms late", {50 * kMillisecond}},
      {"500 ms late", {500 * kMillisecond}},
      {"3 s late", {3 * kSecond}},
      {"50 ms, 500 ms, 3 s in turn", {50 * kMillisecond, 500 * kMillisecond, 3 * kSecond}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Program late = run(std::make_unique<LateClock>(c.lateness));
    // No tick lost or merged: one every 10 ms, each its own interrupt.
    ASSERT_EQ(late.ticks.size(), 1000u);
    for (size_t i = 0; i < late.ticks.size(); ++i) ASSERT_EQ(late.ticks[i], static_cast<int64_t>(i + 1) * kTick) << i;
    // The bytes in order and at the line's pace, at the very moments the
    // virtual clock gives them.
    EXPECT_EQ(late.received, expected.received);
    EXPECT_EQ(late.received_at, expected.received_at);
    for (size_t i = 1; i < late.received_at.size(); ++i)
      ASSERT_GE(late.received_at[i] - late.received_at[i - 1], 8'333'333) << i;
    EXPECT_EQ(late.shown, expected.shown);
  }
}

TEST(LateHost, WhatGoesOutAndWhatSoundsKeepTheirPaceAfterALateWake) {
  const struct {
    const char* name;
    int64_t first_sleep_late;
  } cases[] = {{"500 ms", 500 * kMillisecond}, {"3 s", 3 * kSecond}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first sleep overshoots; the host is on time after that.
    Rig rig(std::make_unique<LateClock>(std::vector<int64_t>{c.first_sleep_late, 0}, false));
    bool started = false;
    int64_t beep_on_host = 0, beep_off_host = 0;
    rig.run(3 * kSecond, [&] {
      if (!started && now() >= 500 * kMillisecond) {
        started = true;
        outp(0x37, 0x06);  // the beeper on for 60 ms, then the sending
        beep_on_host = rig.clock->now();
        cpu_count_delay(30000);
        outp(0x37, 0x07);
        beep_off_host = rig.clock->now();
        program.to_send = 40;
      }
    });
    ASSERT_EQ(program.sent_at_host.size(), 40u);
    // The Morse cue sounded in the catch-up is as long as the program made it.
    EXPECT_GE(beep_off_host - beep_on_host, 60 * kMillisecond);
    EXPECT_EQ(rig.line.sent().size(), 40u);
    // Caught up after the late wake, the sending is not squeezed: one byte
    // every other tick on the host's clock too.
    for (size_t i = 1; i < program.sent_at_host.size(); ++i)
      EXPECT_GE(program.sent_at_host[i] - program.sent_at_host[i - 1], 2 * kTick) << i;
  }
}

TEST(LateHost, AQuietMachineSleepsAndAStreamIsReadInRestsOfTheLineAndShownAtOnce) {
  constexpr int64_t kRest = pc98::Pacer::kLineRest;
  const struct {
    const char* name;
    int per_second;
    size_t length;
  } cases[] = {{"10 a second", 10, 60}, {"50 a second", 50, 400}, {"120 a second", 120, 960}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* clock = new LateClock({0});  // a host that wakes on time
    SocketLine socket;
    Rig rig{std::unique_ptr<host::Clock>(clock), &socket};
    const std::string text = station_text(c.length);
    const int64_t start = 5 * kSecond + 3'700'000;  // between two ticks
    const int64_t period = kSecond / c.per_second;
    const int64_t stream_end = start + static_cast<int64_t>(c.length) * period;
    const int64_t end = stream_end + 8 * kSecond;
    std::vector<int64_t> arrived;  // host time
    clock->set_feeder(start, [&](int64_t t) {
      socket.arrive(text[arrived.size()]);
      arrived.push_back(t);
      return arrived.size() < text.size() ? start + static_cast<int64_t>(arrived.size()) * period : host::kNever;
    });
    int sleeps_before = 0, sleeps_streaming = 0, sleeps_to_quiet = 0;
    rig.run(end, [&] {
      const int64_t t = clock->now();
      if (t < start) sleeps_before = clock->sleeps();
      if (t < stream_end) sleeps_streaming = clock->sleeps();
      if (t < end - 5 * kSecond) sleeps_to_quiet = clock->sleeps();
    });
    ASSERT_EQ(program.shown, text);
    // Quiet: once a second (the title clock), every tick still handled.
    EXPECT_LE(sleeps_before, 6);
    ASSERT_GE(program.ticks.size(), static_cast<size_t>(end / kTick));
    for (size_t i = 1; i < program.ticks.size(); ++i) ASSERT_EQ(program.ticks[i] - program.ticks[i - 1], kTick) << i;
    // Each byte is shown by its tick without a sleep in between: never
    // behind the host, ahead of it by a rest of the line at most.
    for (size_t i = 0; i < text.size(); ++i) {
      ASSERT_LE(program.shown_late[i], 0) << i;
      ASSERT_GE(program.shown_late[i], -kRest) << i;
    }
    const int streaming = sleeps_streaming - sleeps_before;
    const int stream_seconds = static_cast<int>((stream_end - start) / kSecond);
    if (c.per_second == 10) {
      // Further apart than a rest: each shown the moment it came.
      for (size_t i = 0; i < text.size(); ++i) ASSERT_EQ(program.shown_at_host[i], arrived[i]) << i;
    } else if (c.per_second == 50) {
      // Read once a rest, two at a time, each shown within a rest of coming.
      for (size_t i = 0; i < text.size(); ++i) ASSERT_LE(program.shown_at_host[i] - arrived[i], kRest) << i;
      EXPECT_LE(streaming, static_cast<int>((stream_end - start) / kRest) + stream_seconds + 2);
    } else {
      // Faster than a tick shows them: the ring falls behind by 20 a second
      // and the host keeps waking until the last is shown.
      EXPECT_GE(streaming, static_cast<int>((stream_end - start) / kRest));
      EXPECT_LE(program.shown_at_host.back() - arrived.back(), 2 * kSecond);
    }
    // Quiet again once all is shown.
    EXPECT_LE(clock->sleeps() - sleeps_to_quiet, 6);
  }
}

// A screen that keeps changing with no byte to explain it (a backlog being
// shown) keeps the host waking tick by tick, whichever way it was written:
// the machine compares the screen only after a write, so every way of
// writing it must count as one.
TEST(LateHost, AScreenThatKeepsChangingKeepsTheHostWakingWhateverWroteIt) {
  const struct {
    const char* name;
    void (*write)(int n);
  } cases[] = {
      {"nothing", [](int) {}},
      {"text VRAM", [](int n) { text_vram()[2 * 100] = static_cast<uint8_t>('A' + n % 26); }},
      {"the console", [](int n) {
         const char text[] = {'\r', static_cast<char>('A' + n % 26)};
         dos_write(1, text, sizeof text);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* clock = new LateClock({0});
    Rig rig{std::unique_ptr<host::Clock>(clock)};
    int n = 0;
    int sleeps_before = 0;
    rig.run(4 * kSecond, [&] {
      if (clock->now() < 2 * kSecond) {
        sleeps_before = clock->sleeps();
        return;
      }
      c.write(n++);
    });
    const int sleeps = clock->sleeps() - sleeps_before;
    if (c.write == cases[0].write) {
      EXPECT_LE(sleeps, 4);
    } else {
      EXPECT_GE(sleeps, 150);  // of the 200 ticks in those two seconds
    }
  }
}

}  // namespace
