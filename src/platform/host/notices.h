// Notices: what the host and the machine have to tell the operator that
// the program's own 80 x 25 screen has no place for -- a line lost and back,
// a full disk, the pty's path, the simulator's seed, a key sequence dropped.
//
// One function posts (post_notice, from anywhere in the host or the
// machine, main thread only); one place collects: the Notices of the run,
// created by the host entry with the run's clock.  It stamps each notice
// with the clock's time and the local time of day, keeps the run's list for
// the end (the first kKept; later ones are counted), folds a text posted
// again in a row into one notice with a repeat count, and hands every new
// notice (and every repeat) to whoever shows them: the terminal's notice
// row, tekben-sim's trace.
//
// Standing facts (the line's state, the log file) are not notices: they are
// replaced, not added, and the terminal shows them on its status line.
//
// Without a collector (a tool, a test) post_notice() writes the text to
// stderr as "PROGRAM: TEXT".
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/clock.h"

namespace host {

struct Notice {
  int64_t at = 0;    // the run's clock
  LocalTime when{};  // the local time of day it was posted
  std::string text;
  uint32_t repeats = 1;  // how often it was posted in a row
  uint64_t serial = 0;   // 1 for the run's first notice, counting up
};

// The line, the log file, the rig's frequency, the count of QSOs.
enum class StatusItem : uint8_t { kLine, kLog, kRig, kQsos, kCount };

void post_notice(const std::string& text);
void post_status(StatusItem item, const std::string& text);
// The collector's status text (empty without one), and its local time of
// day as "HH:MM:SS" (empty without one).
std::string current_status(StatusItem item);
std::string time_of_day();

class Notices {
 public:
  static constexpr size_t kKept = 200;

  // Becomes the collector of post_notice() until destroyed.
  explicit Notices(Clock& clock);
  ~Notices();
  Notices(const Notices&) = delete;
  Notices& operator=(const Notices&) = delete;

  static Notices* current();
  LocalTime local_time() { return clock_.local_time(); }

  void post(const std::string& text);
  void set_status(StatusItem item, const std::string& text);

  // The run's notices, oldest first; how many more came after the list was
  // full; the newest of all (null before the first).
  const std::vector<Notice>& kept() const { return kept_; }
  uint64_t left_out() const { return left_out_; }
  const Notice* latest() const { return latest_.serial ? &latest_ : nullptr; }
  const std::string& status(StatusItem item) const { return status_[static_cast<int>(item)]; }
  // Counts every post and every status change: a shower redraws when it moves.
  uint64_t changes() const { return changes_; }

  // Called with every new notice and every repeat of one, and with every
  // status that changed.
  std::function<void(const Notice&)> on_notice;
  std::function<void(StatusItem, const std::string&)> on_status;

  // "HH:MM:SS TEXT" (and " (N times)" for a repeated one).
  static std::string format(const Notice& notice);
  // The run's notices, one "PROGRAM: HH:MM:SS TEXT" line each, for the end
  // of the run once the terminal is the shell's again.
  void print(FILE* out, const char* program) const;

 private:
  Clock& clock_;
  Notices* previous_;
  std::vector<Notice> kept_;
  uint64_t left_out_ = 0;
  Notice latest_;
  std::string status_[static_cast<int>(StatusItem::kCount)];
  uint64_t changes_ = 0;
};

}  // namespace host
