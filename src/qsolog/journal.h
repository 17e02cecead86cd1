// The frequency journal beside a day's log, YYMMDD.frq: a line for every
// change of the rig's frequency or mode, with its local time and zone,
//
//   2026-12-21T09:30:05+09:00 14080000 PKTUSB
//
// (ISO 8601 time with its offset, the frequency in Hz, Hamlib's name of the
// mode); "0 -" when the rig stopped answering or the run ended.  A QSO was
// made on the frequency of the last line at or before its time.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qsolog/zone.h"

namespace qsolog {

struct FrequencyChange {
  int64_t utc = 0;
  int64_t hz = 0;
  std::string mode;
};

// One line, without its line end.
std::string journal_line(const DateTime& local, int offset_minutes, int64_t hz,
                         std::string_view mode);
std::optional<FrequencyChange> parse_journal_line(std::string_view line);

// The journal that goes with a log: the same name with .frq (.FRQ beside
// a .LOG).
std::string journal_path(const std::string& log_path);

class Journal {
 public:
  // The changes of the file, in order of time; a line that is not one is
  // passed over and counted.  False when the file cannot be read (none is
  // no error: an empty journal).
  bool read(const std::string& path, std::string* error);
  // A change as it happens, later than those before it.
  void add(FrequencyChange change) { changes_.push_back(std::move(change)); }
  // The change in force at `utc`; none before the first or while the rig
  // was not known (hz 0).
  const FrequencyChange* at(int64_t utc) const;
  size_t bad_lines() const { return bad_lines_; }
  bool empty() const { return changes_.empty(); }

 private:
  std::vector<FrequencyChange> changes_;
  size_t bad_lines_ = 0;
};

}  // namespace qsolog
