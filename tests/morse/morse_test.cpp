/*
 * Plays Morse cues on a simulated machine and compares the beeper's changes, and the time they
 * took, with tables of expected values. sound() does the playing: it resets the Morse state, sets
 * the speed, passes the text on one character at a time and turns the recorded changes into a
 * string of on and off lengths. Lengths are counted in units that depend on the speed, so one
 * pattern serves for several speeds. The last test measures the wait for changes of the clock's
 * second by itself.
 */
#include "morse/morse.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cpu.h"
#include "platform/dos.h"
#include "support/bench.h"

namespace {

struct Sounded {
  std::string timeline;  // "+200 -600": beeper on or off for that many units
  int64_t total_ns;
};

// Sounds `text` one character at a time and describes the beeper's changes
// in time units of `unit_counts` counts.
Sounded sound(int16_t speed, const char* text, int64_t unit_counts) {
  test_support::Bench bench;
  const int64_t unit_ns = unit_counts * kCountNanoseconds;
  int64_t start = 0, end = 0;
  bench.on_machine([&] {
    morse_reset();
    MorseSpeed = speed;
    start = bench.clock.now();
    for (const char* c = text; *c; ++c) {
      const char one[2] = {*c, 0};
      morse_char(one);
    }
    end = bench.clock.now();
  });
  std::string timeline;
  int64_t at = start;
  bool on = false;
  auto segment = [&](int64_t until) {
    // Two changes at the same instant leave no segment, so silent text gives an empty string.
    if (until == at) return;
    EXPECT_EQ((until - at) % unit_ns, 0) << "not whole units";
    if (!timeline.empty()) timeline += ' ';
    timeline += (on ? '+' : '-') + std::to_string((until - at) / unit_ns);
    at = until;
  };
  for (const auto& change : bench.beeper.changes()) {
    segment(change.time);
    on = change.on;
  }
  EXPECT_FALSE(on) << "the beeper was left on";
  // The closing silence has no beeper change after it, so it must be added from the end time.
  segment(end);
  return {timeline, end - start};
}

struct MorseCase {
  const char* name;
  int16_t speed;
  const char* text;
  int64_t unit_counts;  // 30 x speed, kept to 16 bits
  const char* timeline;
};

TEST(MorseTest, TimelinesOfTheCues) {
  // A dot is 200 units, a dash 600, and a letter ends with 600 of silence. A space adds 1400,
  // which joins the gap before it: 600 + 1400 = 2000 after R. In 16 bits, 30 x 2185 = 65550 leaves
  // 14, and 30 x -1 becomes 65506.
  const MorseCase cases[] = {
      {"R", 5, "R", 150, "+200 -200 +600 -200 +200 -600"},
      {"E", 5, "E", 150, "+200 -600"},
      {"lower-case e", 5, "e", 150, "+200 -600"},
      {"space after R is a word gap", 5, "R ", 150, "+200 -200 +600 -200 +200 -2000"},
      {"space alone", 5, " ", 150, "-1400"},
      {"73", 5, "73", 150,
       "+600 -200 +600 -200 +200 -200 +200 -200 +200 -600 "
       "+200 -200 +200 -200 +200 -200 +600 -200 +600 -600"},
      {"N G", 5, "NG", 150, "+600 -200 +200 -600 +600 -200 +600 -200 +200 -600"},
      {"B K", 5, "BK", 150,
       "+600 -200 +200 -200 +200 -200 +200 -600 +600 -200 +200 -200 +600 -600"},
      {"speed 1", 1, "E", 30, "+200 -600"},
      {"a negative speed gives a long unit", -1, "E", 65506, "+200 -600"},
      {"2185 wraps round to 14 counts", 2185, "E", 14, "+200 -600"},
  };
  for (const MorseCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sound(c.speed, c.text, c.unit_counts).timeline, c.timeline);
  }
}

TEST(MorseTest, RTakesTwoThousandUnitsOfWhichAThousandSound) {
  const Sounded r = sound(5, "R", 150);
  EXPECT_EQ(r.total_ns, 2000 * 150 * kCountNanoseconds);
}

TEST(MorseTest, SilentCasesTakeNoTime) {
  // Speed 0 rows give a unit of 1 because 30 x 0 would make sound() divide by zero if a tone did
  // come out.
  const MorseCase cases[] = {
      {"A is not in the table", 5, "A", 150, ""},
      {"M", 5, "M", 150, ""},
      {"5", 5, "5", 150, ""},
      {"speed 0 silences R", 0, "R", 1, ""},
      {"speed 0 silences the word gap", 0, " ", 1, ""},
  };
  for (const MorseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Sounded s = sound(c.speed, c.text, c.unit_counts);
    EXPECT_EQ(s.timeline, "");
    EXPECT_EQ(s.total_ns, 0);
  }
}

TEST(MorseTest, WaitTimeOfDayCountsChangesOfTheSecond) {
  struct WaitCase {
    int16_t count;
    double lead_in;      // seconds already gone into the current second
    double expected_ns;  // how long the wait lasts
  };
  // The first change comes early when part of a second has gone: from 0.3, two changes take 0.7 +
  // 1 = 1.7 seconds. Zero and negative counts return at once.
  const WaitCase cases[] = {
      {2, 0.3, 1.7e9}, {2, 0.0, 2.0e9}, {1, 0.99, 0.01e9}, {0, 0.5, 0}, {-3, 0.5, 0},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.count);
    test_support::Bench bench("1989-03-15 09:30:00");
    int64_t waited = 0;
    DosTime after{};
    bench.on_machine([&] {
      cpu_count_delay(static_cast<uint32_t>(c.lead_in * 1e9 / kCountNanoseconds + 0.5));
      const int64_t start = bench.clock.now();
      wait_time_of_day(c.count);
      waited = bench.clock.now() - start;
      after = dos_get_time();
    });
    EXPECT_NEAR(static_cast<double>(waited), c.expected_ns, 1e7);
    if (c.count > 0) {
      // The clock starts at second 0, so the second reached equals the count. This matters for the
      // 0.99 row, whose 10 ms wait is no longer than the tolerance above.
      EXPECT_EQ(after.second, c.count);
    }
  }
}

}  // namespace
