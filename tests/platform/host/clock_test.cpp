/*
 * Checks the clocks' time arithmetic and the parser that supplies their start time. A virtual
 * clock counts now() from zero at the given local time, and wait_until() itself moves it, so a day
 * passes without any real waiting. The real clock is held to a lower bound alone, since a loaded
 * machine may wake late.
 */
#include "platform/host/clock.h"

#include <gtest/gtest.h>

namespace {

host::LocalTime at(const char* text) {
  host::LocalTime t{};
  EXPECT_TRUE(host::parse_local_time(text, &t)) << text;
  return t;
}

TEST(VirtualClock, StartsAtTheGivenLocalTimeAndMovesOnlyWhenWaiting) {
  host::VirtualClock clock(at("1989-03-15 09:30:00"));
  EXPECT_EQ(clock.now(), 0);
  auto t = clock.local_time();
  EXPECT_EQ(t.year, 1989);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 15);
  EXPECT_EQ(t.weekday, 3);  // a Wednesday
  EXPECT_EQ(t.hour, 9);
  EXPECT_EQ(t.minute, 30);
  EXPECT_EQ(clock.now(), 0);

  clock.wait_until(5 * host::kSecond + 250 * host::kMillisecond, nullptr, 0);
  t = clock.local_time();
  EXPECT_EQ(t.second, 5);
  EXPECT_EQ(t.hundredths, 25);
  clock.wait_until(host::kSecond, nullptr, 0);  // the past: no jump back
  EXPECT_EQ(clock.now(), 5 * host::kSecond + 250 * host::kMillisecond);
}

TEST(VirtualClock, CrossesMidnightAndTheCentury) {
  host::VirtualClock clock(at("1999-12-31 23:59:00"));
  // 61 s after 23:59:00 is 00:00:01, so the carry runs through minute, hour, day and month into
  // the year.
  clock.wait_until(61 * host::kSecond, nullptr, 0);
  const auto t = clock.local_time();
  EXPECT_EQ(t.year, 2000);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.weekday, 6);  // a Saturday
  EXPECT_EQ(t.minute, 0);
  EXPECT_EQ(t.second, 1);
}

TEST(VirtualClock, LeapDays) {
  host::VirtualClock clock(at("2024-02-28 12:00:00"));
  // 86400 s is exactly one day: 28 February must lead to the 29th in 2024, while the parser
  // refuses that day in 2023.
  clock.wait_until(86400 * host::kSecond, nullptr, 0);
  EXPECT_EQ(clock.local_time().day, 29);
  host::LocalTime t{};
  EXPECT_FALSE(host::parse_local_time("2023-02-29 00:00:00", &t));
}

TEST(ParseLocalTime, RejectsMalformedText) {
  host::LocalTime t{};
  // The last text is well formed and still refused: the parser limits the range of dates as well
  // as their shape.
  for (const char* bad : {"", "1989-03-15", "1989-13-01 00:00:00", "1989-03-15 24:00:00",
                          "1989-03-15 09:30:00x", "1970-01-01 00:00:00"})
    EXPECT_FALSE(host::parse_local_time(bad, &t)) << bad;
}

TEST(RealClock, IsMonotonicAndWaitsForTheDeadline) {
  host::RealClock clock;
  const int64_t start = clock.now();
  clock.wait_until(start + 20 * host::kMillisecond, nullptr, 0);
  EXPECT_GE(clock.now() - start, 20 * host::kMillisecond);
}

}  // namespace
