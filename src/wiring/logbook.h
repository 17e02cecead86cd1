// The logbook while operating: the host follows the day's log as the
// program writes it (the log reader and QSO finder of tekben-log, fed as
// the file grows) and keeps the QSOs of the day and of earlier logs named
// with --worked.  When his call is set on F1 (the program writes the
// function-key block through the machine), a notice says whether he is
// "new", "worked HH:MM on BAND (dupe)" (the same band, or any band while
// the band is not known) or "worked HH:MM on BAND" (another band).  The
// status row carries the count: QSOs, dupes, and the QSOs of the last 10
// and 60 minutes.
//
// With a rig (--rig hamlib:MODEL:DEVICE) its frequency and mode are read
// every second, shown on the status row, and every change is written to the
// journal beside the day's log (YYMMDD.frq, qsolog/journal.h), where the
// QSOs' bands come from; a rig that stops answering is a notice, asked
// again every ten seconds until it answers.
//
// Everything runs on the machine's reactor, on its clock: a poll at the
// first wake a second after the last (the machine wakes every wall second),
// no wake of its own.  Live, the rig is read on a thread (tnc::RigWatch),
// and its answer wakes the reactor.
#pragma once
#include <cstdint>
#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/pc98/machine.h"
#include "qsolog/journal.h"
#include "qsolog/log_reader.h"
#include "qsolog/qso_finder.h"
#include "tnc/rig.h"

namespace host {

struct LogbookOptions {
  std::vector<std::string> worked;  // earlier logs whose QSOs count for dupes
  std::string rig;                  // empty: none
  tnc::RigWatch::Reads rig_reads = tnc::RigWatch::Reads::kInline;
};

class Logbook {
 public:
  // Reads the --worked logs (and their journals) and opens the rig; null with *error when one
  // cannot be read or opened.  `call` is the operator's (the program's CALL).
  static std::unique_ptr<Logbook> open(const LogbookOptions& options, const std::string& call,
                                       std::string* error);
  ~Logbook();

  // On the machine from now on: its reactor, its directory, its F1.
  void attach(pc98::Machine* machine, const std::string& directory);

  // What the notice says of `call` now.
  std::string verdict(const std::string& call);
  // Whether a QSO with `call` would be a dupe, as of the last poll (the
  // band map asks it for every signal it draws).
  bool dupe(const std::string& call) const { return dupe_calls_.count(call) > 0; }
  // The status row's count.
  std::string count_text();

 private:
  struct Worked {
    qsolog::Qso qso;
    const char* band;  // ADIF name; null when not known
  };

  Logbook(const std::string& call, std::shared_ptr<tnc::Rig> rig, tnc::RigWatch::Reads reads);
  void poll(int64_t now);
  void follow(const std::string& name);
  void read_log();
  void read_rig(int64_t now);
  void journal(int64_t hz, const std::string& mode);
  void f1_written();
  // The latest QSO with `call`, and the latest on the band now (a dupe).
  struct Match {
    std::optional<Worked> latest, dupe;
  };
  Match match(const std::string& call);
  // The band the rig is on; null when not known.
  const char* band_now() const;
  void find_dupe_calls();
  int64_t utc_now() const;
  std::vector<Worked> day();
  const char* band_at(int64_t utc) const;

  pc98::Machine* machine_ = nullptr;
  Clock* clock_ = nullptr;
  std::string directory_, call_;
  std::vector<Worked> earlier_;  // of the --worked logs
  std::set<std::string> dupe_calls_;
  // The day's log and what has been read of it.
  std::string log_name_, log_path_;
  int log_fd_ = -1;
  off_t read_ = 0;
  std::unique_ptr<qsolog::QsoFinder> finder_;
  std::unique_ptr<qsolog::LogReader> reader_;
  std::string f1_;
  int64_t next_poll_ = 0;
  // The rig, its journal, and what it said last.
  std::unique_ptr<tnc::RigWatch> rig_;
  qsolog::Journal day_journal_;  // as the day's journal stood when the log was found
  qsolog::Journal run_journal_;  // the changes of this run
  bool journal_started_ = false, journal_failed_ = false;
};

}  // namespace host
