// The band's truth as a file: one JSON object a line, the first naming the
// band, each with its local time "at" ("2026-12-21 11:00:03.120", the
// clock's time of day, as the day's log banners have it).  Every line is
// flushed as it is written, so the file can be checked while the band runs.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/host/clock.h"

namespace tnc {

class TruthFile {
 public:
  // Appends to `path`; false with *error when it cannot be opened.  The
  // band's time 0 is the clock's `origin`.
  bool open(const std::string& path, host::Clock& clock, std::string* error, int64_t origin = 0);
  ~TruthFile();
  // `at` on the clock's time axis, not after now.
  void record(int64_t at, const std::string& fields);

 private:
  FILE* file_ = nullptr;
  host::Clock* clock_ = nullptr;
  int64_t origin_ = 0;
};

// "YYMMDD.truth" for the clock's date, as the day's log is named.
std::string truth_name(host::Clock& clock);

}  // namespace tnc
