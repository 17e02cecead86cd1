// Host clocks.  Time is integer nanoseconds on one monotonic scale; the
// local wall clock gives the time of day and the calendar.
//
//   RealClock     monotonic time; waits sleep in ppoll() on the given fds.
//   VirtualClock  starts at a chosen local date and time and advances only
//                 in wait_until(), straight to the deadline.
//
// "Never" is kNever, for deadlines and event times alike.
#pragma once
#include <poll.h>

#include <cstdint>
#include <ctime>

namespace host {

constexpr int64_t kNever = INT64_MAX;
constexpr int64_t kMillisecond = 1'000'000;
constexpr int64_t kSecond = 1'000'000'000;

// A broken-down local time with the hundredths that DOS reports.
struct LocalTime {
  int year, month, day;  // month 1..12
  int weekday;           // 0 = Sunday
  int hour, minute, second, hundredths;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t now() = 0;
  // Returns at `deadline` or as soon as one of `fds` is ready, whichever is
  // first.  A virtual clock ignores the fds and jumps to the deadline.
  virtual void wait_until(int64_t deadline, pollfd* fds, int nfds) = 0;
  virtual LocalTime local_time() = 0;
  // When, on now()'s scale, the wall clock's next second begins.
  virtual int64_t next_wall_second() = 0;
  virtual bool is_virtual() const = 0;
};

class RealClock final : public Clock {
 public:
  int64_t now() override;
  void wait_until(int64_t deadline, pollfd* fds, int nfds) override;
  LocalTime local_time() override;
  int64_t next_wall_second() override;
  bool is_virtual() const override { return false; }

 private:
  // The last second broken down: the program reads the time of day many
  // times a second, and the time zone's rules need applying once a second.
  time_t broken_down_second_ = -1;
  tm broken_down_{};
};

class VirtualClock final : public Clock {
 public:
  // `start` is read as a local date and time; no time zone applies.
  explicit VirtualClock(const LocalTime& start);
  int64_t now() override { return now_; }
  void wait_until(int64_t deadline, pollfd* fds, int nfds) override;
  LocalTime local_time() override;
  int64_t next_wall_second() override { return (now_ / kSecond + 1) * kSecond; }
  bool is_virtual() const override { return true; }

 private:
  int64_t now_ = 0;
  int64_t start_epoch_seconds_;  // the start as seconds of a naive UTC scale
};

// A local date and time as seconds of a naive scale (no zone applies), and
// back, with the weekday worked out.
int64_t naive_seconds(const LocalTime& t);
LocalTime from_naive_seconds(int64_t seconds, int hundredths);

// Parses "YYYY-MM-DD HH:MM:SS"; false on anything else.
bool parse_local_time(const char* text, LocalTime* result);

}  // namespace host
