#include "tnc/truth.h"

#include <cerrno>
#include <cstring>

namespace tnc {
namespace {

// Days since 1970-01-01 of a civil date, and back.
int64_t days_from_civil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

}  // namespace

std::string truth_name(host::Clock& clock) {
  const host::LocalTime t = clock.local_time();
  char name[16];
  std::snprintf(name, sizeof name, "%02d%02d%02d.truth", t.year % 100, t.month, t.day);
  return name;
}

bool TruthFile::open(const std::string& path, host::Clock& clock, std::string* error, int64_t origin) {
  file_ = std::fopen(path.c_str(), "a");
  if (!file_) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  clock_ = &clock;
  origin_ = origin;
  return true;
}

TruthFile::~TruthFile() {
  if (file_) std::fclose(file_);
}

void TruthFile::record(int64_t at, const std::string& fields) {
  if (!file_) return;
  // The local time of `at`: the clock's time of day now, less how long ago.
  const host::LocalTime now = clock_->local_time();
  int64_t ms = ((days_from_civil(now.year, now.month, now.day) * 24 + now.hour) * 60 + now.minute) * 60000 +
               now.second * 1000 + now.hundredths * 10;
  ms -= (clock_->now() - origin_ - at) / 1'000'000;
  const int64_t day = ms >= 0 ? ms / 86'400'000 : (ms - 86'399'999) / 86'400'000;
  const int64_t in_day = ms - day * 86'400'000;
  int y, m, d;
  civil_from_days(day, &y, &m, &d);
  std::fprintf(file_, "{\"at\":\"%04d-%02d-%02d %02d:%02d:%02d.%03d\",%s}\n", y, m, d,
               static_cast<int>(in_day / 3'600'000), static_cast<int>(in_day / 60'000 % 60),
               static_cast<int>(in_day / 1000 % 60), static_cast<int>(in_day % 1000), fields.c_str());
  std::fflush(file_);
}

}  // namespace tnc
