/*
 * Converts between calendar dates, seconds since 1970 and local time, and checks the zone settings
 * an operator or the host supplies. A Zone holding a fixed offset does its own arithmetic through
 * days_from_civil; without one it leaves both directions to the C library, which applies the
 * host's rules. parse_utc_offset yields the minutes east that a fixed Zone takes, and offset_text
 * turns such minutes back into text. Nothing here checks a date before converting it, so
 * valid_date has to be asked first.
 */
#include "qsolog/zone.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>

namespace qsolog {

int64_t days_from_civil(int year, int month, int day) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the year's end. 1970-01-01 becomes year 1969, day 306, and the result is 0.
  const int64_t y = year - (month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t year_of_era = y - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

bool valid_date(int year, int month, int day) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is tested before it indexes kDays.
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

DateTime utc_of(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  // Division truncates toward zero, so a moment before 1970 borrows a day: -1 becomes day -1 and
  // second 86399, which is 1969-12-31 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // The inverse of days_from_civil.
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t day_of_era = z - era * 146097;
  // The corrections take out the leap days before dividing by 365. The last day of an era, 146096,
  // gives 145999 / 365 = 399; without the final term it would reach year 400.
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months count from March as 0, so 10 and 11 are January and February of the next civil year.
  const int64_t mp = (5 * day_of_year + 2) / 153;
  DateTime t;
  t.day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<int>(year_of_era + era * 400 + (t.month <= 2 ? 1 : 0));
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

std::optional<int64_t> Zone::to_utc(const DateTime& local) const {
  if (offset_minutes_) {
    const int64_t naive = days_from_civil(local.year, local.month, local.day) * 86400 +
                          local.hour * 3600 + local.minute * 60 + local.second;
    // East is ahead of UTC, so the offset is subtracted: 09:00 at +540 minutes is 00:00 UTC.
    return naive - int64_t{*offset_minutes_} * 60;
  }
  std::tm tm{};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  tm.tm_isdst = -1;  // the zone's rules decide
  tm.tm_wday = -1;   // set by mktime only when it succeeds
  const std::time_t t = std::mktime(&tm);
  // The return value cannot signal failure, since -1 is also a real time, one second before 1970.
  if (tm.tm_wday == -1) return {};
  return static_cast<int64_t>(t);
}

int Zone::offset_at(int64_t utc) const {
  if (offset_minutes_) return *offset_minutes_;
  const std::time_t t = static_cast<std::time_t>(utc);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return 0;
  return static_cast<int>(tm.tm_gmtoff / 60);
}

std::string offset_text(int minutes_east) {
  // The sign is split off first so that both parts print positive: -210 gives 3 and 30,
  // "UTC-03:30".
  const int size = minutes_east < 0 ? -minutes_east : minutes_east;
  char text[16];
  std::snprintf(text, sizeof text, "UTC%c%02d:%02d", minutes_east < 0 ? '-' : '+', size / 60,
                size % 60);
  return text;
}

std::string host_zone_name() {
  if (const char* tz = std::getenv("TZ")) {
    const std::string name = tz[0] == ':' ? tz + 1 : tz;
    // A TZ that is set but empty, or only a colon, counts as UTC and never falls through to
    // /etc/localtime.
    return name.empty() ? "UTC" : name;
  }
  std::error_code error;
  const std::string target = std::filesystem::read_symlink("/etc/localtime", error).string();
  const size_t at = target.find("zoneinfo/");
  return error || at == std::string::npos ? "" : target.substr(at + 9);
}

bool known_zone(const std::string& given) {
  const std::string name = given.starts_with(':') ? given.substr(1) : given;
  if (name == "UTC" || name == "GMT") return true;
  // Without dots or a leading slash in the pattern, a name can neither climb out of the database
  // directory nor replace it.
  static const std::regex kDatabase("[A-Za-z0-9_+-]+(/[A-Za-z0-9_+-]+)*");
  if (std::regex_match(name, kDatabase)) {
    const char* dir = std::getenv("TZDIR");
    std::error_code error;
    if (std::filesystem::is_regular_file(
            std::filesystem::path(dir && *dir ? dir : "/usr/share/zoneinfo") / name, error))
      return true;
  }
  // std offset [dst [offset] [,rule]]
  static const std::regex kPosix(
      "([A-Za-z]{3,}|<[A-Za-z0-9+-]{3,}>)[+-]?[0-9]{1,2}(:[0-9]{2}){0,2}"
      "(([A-Za-z]{3,}|<[A-Za-z0-9+-]{3,}>)([+-]?[0-9]{1,2}(:[0-9]{2}){0,2})?(,[A-Za-z0-9.,/:+-]+)?)?");
  return std::regex_match(name, kPosix);
}

std::optional<int> parse_utc_offset(std::string_view text) {
  if (text.size() < 2 || (text[0] != '+' && text[0] != '-')) return {};
  const int sign = text[0] == '-' ? -1 : 1;
  std::string_view rest = text.substr(1);
  auto digits = [](std::string_view s, int* value) {
    // One or two digits only, so "+530" is refused rather than guessed at.
    if (s.empty() || s.size() > 2) return false;
    *value = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      *value = *value * 10 + (c - '0');
    }
    return true;
  };
  int hours = 0, minutes = 0;
  const size_t colon = rest.find(':');
  if (colon != std::string_view::npos) {
    if (!digits(rest.substr(0, colon), &hours) || rest.size() - colon - 1 != 2 ||
        !digits(rest.substr(colon + 1), &minutes))
      return {};
  } else if (rest.size() == 4) {
    if (!digits(rest.substr(0, 2), &hours) || !digits(rest.substr(2), &minutes)) return {};
  } else if (!digits(rest, &hours)) {
    return {};
  }
  // The limit holds for the total: 14:00 is accepted, 14:01 is not.
  if (minutes > 59 || hours * 60 + minutes > 14 * 60) return {};
  // The sign covers hours and minutes alike, so "-03:30" is -210.
  return sign * (hours * 60 + minutes);
}

}  // namespace qsolog
