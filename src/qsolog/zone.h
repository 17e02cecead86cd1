// Banner times are the machine's local time; QSO times are UTC.  The zone
// is either the host's (TZ honoured, daylight saving included) or a fixed
// offset from UTC given by the operator.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qsolog {

struct DateTime {
  int year = 0, month = 0, day = 0;  // month 1..12
  int hour = 0, minute = 0, second = 0;
};

class Zone {
 public:
  static Zone host() { return Zone(); }
  static Zone fixed(int minutes_east) { return Zone(minutes_east); }
  // Seconds since 1970-01-01 00:00 UTC of a local date and time; nothing
  // when the host cannot place it.
  std::optional<int64_t> to_utc(const DateTime& local) const;
  // Minutes east of UTC at a moment.
  int offset_at(int64_t utc) const;
  bool is_fixed() const { return offset_minutes_.has_value(); }

 private:
  Zone() = default;
  explicit Zone(int minutes) : offset_minutes_(minutes) {}
  std::optional<int> offset_minutes_;
};

// "+9", "-5", "+09:00", "+0530", "-03:30": minutes east of UTC, at most 14 h.
std::optional<int> parse_utc_offset(std::string_view text);

// "UTC+09:00", "UTC-03:30".
std::string offset_text(int minutes_east);

// The name of the machine's zone: TZ, else where /etc/localtime leads into
// the zone database; empty when neither says.
std::string host_zone_name();

// A zone the C library can use, not one it would take for UTC unasked: a
// name of the zone database (Asia/Tokyo, UTC) or a POSIX zone (JST-9,
// EST5EDT,M3.2.0,M11.1.0).
bool known_zone(const std::string& name);

// The UTC date and time of seconds since 1970.
DateTime utc_of(int64_t seconds);

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int year, int month, int day);

bool valid_date(int year, int month, int day);

}  // namespace qsolog
