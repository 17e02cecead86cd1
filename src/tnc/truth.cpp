/*
 * Appends timestamped JSON lines to a file. A successful open() supplies the file, the clock and
 * the origin that record() works from; before that, record() does nothing. The clock is held by
 * pointer, so it must outlive the recording.
 */
#include "tnc/truth.h"

#include <cerrno>
#include <cstring>

namespace tnc {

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
  int64_t ms = host::naive_seconds(now) * 1000 + now.hundredths * 10;
  // The clock less the origin is now on the axis of `at`: 5 s now and `at` 3 s take 2000 ms off
  // the time of day.
  ms -= (clock_->now() - origin_ - at) / 1'000'000;
  // Rounds down below zero too: -1 ms becomes second -1 and 999 ms.
  const int64_t seconds = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
  const host::LocalTime t = host::from_naive_seconds(seconds, 0);
  std::fprintf(file_, "{\"at\":\"%04d-%02d-%02d %02d:%02d:%02d.%03d\",%s}\n", t.year, t.month, t.day, t.hour,
               t.minute, t.second, static_cast<int>(ms - seconds * 1000), fields.c_str());
  std::fflush(file_);
}

}  // namespace tnc
