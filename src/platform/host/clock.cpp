/*
 * Dates are converted by way of a day count: days_from_civil and from_naive_seconds are inverses,
 * and both VirtualClock and the parser's date check depend on that. RealClock measures waits on
 * the monotonic clock and takes only the time of day from the wall clock, so setting the wall
 * clock does not stretch or cut a wait. VirtualClock holds the nanoseconds since its start and
 * adds their whole seconds to the starting date.
 */
#include "platform/host/clock.h"

#include <cerrno>
#include <cstdio>

namespace host {
namespace {

// Days from 1970-01-01 to a proleptic Gregorian date (H. Hinnant's method).
int64_t days_from_civil(int64_t y, int m, int d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Days since 1 March: 1 March gives 0, 1 April 31, 1 January 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days. For 1970-01-01 era is 4 and doe 135080, which add up to 719468, so
  // the result is 0.
  return era * 146097 + doe - 719468;
}


timespec to_timespec(int64_t ns) { return timespec{static_cast<time_t>(ns / kSecond), static_cast<long>(ns % kSecond)}; }

}  // namespace

int64_t naive_seconds(const LocalTime& t) {
  return days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

LocalTime from_naive_seconds(int64_t seconds, int hundredths) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  // Division truncates toward zero, so times before 1970 need a borrow: -1 second becomes day -1
  // with 86399 seconds, 23:59:59.
  if (rest < 0) { rest += 86400; --days; }
  // Inverse of days_from_civil.
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  LocalTime t{};
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2));
  // days % 7 may be as low as -6; adding 11, which is 4 modulo 7, keeps the sum positive and makes
  // day 0 a Thursday.
  t.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  t.hundredths = hundredths;
  return t;
}

int64_t RealClock::now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * kSecond + ts.tv_nsec;
}

void RealClock::wait_until(int64_t deadline, pollfd* fds, int nfds) {
  const int64_t left = deadline - now();
  // With fds given, a deadline already past still polls them once with a zero timeout. The clamp
  // below matters because ppoll rejects a negative timeout.
  if (left <= 0 && nfds == 0) return;
  timespec timeout = to_timespec(left > 0 ? left : 0);
  // EINTR is a wake-up like any other: the caller looks at what changed.
  ppoll(fds, static_cast<nfds_t>(nfds), deadline == kNever ? nullptr : &timeout, nullptr);
}

int64_t RealClock::next_wall_second() {
  timespec wall;
  clock_gettime(CLOCK_REALTIME, &wall);
  // A wall clock 0.25 s into its second gives now() plus 0.75 s. The answer holds only until the
  // wall clock is next set.
  return now() + (kSecond - wall.tv_nsec);
}

LocalTime RealClock::local_time() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // Testing for a different second, not a later one, also refreshes the parts when the wall clock
  // is set back. The hundredths are taken fresh on each call.
  if (ts.tv_sec != broken_down_second_) {
    localtime_r(&ts.tv_sec, &broken_down_);
    broken_down_second_ = ts.tv_sec;
  }
  const tm& parts = broken_down_;
  LocalTime t{};
  t.year = parts.tm_year + 1900;
  t.month = parts.tm_mon + 1;
  t.day = parts.tm_mday;
  t.weekday = parts.tm_wday;
  t.hour = parts.tm_hour;
  t.minute = parts.tm_min;
  t.second = parts.tm_sec;
  t.hundredths = static_cast<int>(ts.tv_nsec / 10'000'000);
  return t;
}

VirtualClock::VirtualClock(const LocalTime& start)
    : start_epoch_seconds_(naive_seconds(start)) {}

void VirtualClock::wait_until(int64_t deadline, pollfd*, int) {
  // Time does not run backwards for a past deadline, and a wait for kNever returns at once with
  // the time unchanged.
  if (deadline > now_ && deadline != kNever) now_ = deadline;
}

LocalTime VirtualClock::local_time() {
  return from_naive_seconds(start_epoch_seconds_ + now_ / kSecond,
                            static_cast<int>(now_ % kSecond / 10'000'000));
}

bool parse_local_time(const char* text, LocalTime* result) {
  LocalTime t{};
  char tail;
  // The final %c catches trailing text: anything after the seconds makes the count 7, and a short
  // text gives fewer than 6.
  if (std::sscanf(text, "%4d-%2d-%2d %2d:%2d:%2d%c", &t.year, &t.month, &t.day, &t.hour,
                  &t.minute, &t.second, &tail) != 6)
    return false;
  // 1980 to 2107 is the range the seven-bit year of a DOS date word can hold.
  if (t.year < 1980 || t.year > 2107 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.hour > 23 || t.minute > 59 || t.second > 59)
    return false;
  // Normalise through the day count, rejecting dates like 02-30.
  const LocalTime back = from_naive_seconds(days_from_civil(t.year, t.month, t.day) * 86400, 0);
  // This is also the upper limit on the day: 2023-02-30 comes back as 2 March and fails.
  if (back.month != t.month || back.day != t.day) return false;
  t.weekday = back.weekday;
  *result = t;
  return true;
}

}  // namespace host
