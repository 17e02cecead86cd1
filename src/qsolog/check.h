// Checks the QSOs of the day's logs against the simulated band's truth the
// way a contest sponsor checks a log against the others: each QSO we claim
// is looked for in the log of the station we worked.
//
// - valid: he logged a QSO with our call within ten minutes of ours (two
//   before to ten after), and the report and exchange we logged are the
//   ones he sent (serial numbers compared as numbers);
// - busted exchange: he logged us, but he sent another report or exchange;
// - busted call: nobody of our call logged us then, but a station one or
//   two characters from it did: ours vs his real one;
// - not in his log: no such QSO in anyone's log (a station that faded, one
//   that logged another call for us, one that never was);
// - dupe: a station worked again; no points, no penalty.
// Matches by the exact call are made first, so a busted call never takes
// the QSO a right one would have had.
//
// The score: points per valid QSO (1 unless the rules say otherwise) times
// the multipliers when the rules count them: the distinct prefixes (the
// call up to its last digit, "JA1", "7K3") or the distinct exchange words
// ("TOKYO") of the valid QSOs.  The rate: valid QSOs by UTC hour and by ten
// minutes, with the best of each.
//
// The truth is the band's JSON lines (one object a line, "at" its local
// time "YYYY-MM-DD HH:MM:SS.mmm"); only "log" records matter here.  The
// rules file: one setting a line, '#' comments:
//   points N                     points per valid QSO (1)
//   multiplier none|prefix|exchange
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qsolog/qso_finder.h"
#include "qsolog/zone.h"

namespace qsolog {

struct TruthLog {  // a QSO in a band station's log
  int64_t utc = 0;
  std::string call, worked;  // his, and ours as he logged it
  std::string rst_sent, exch_sent, rst_rcvd, exch_rcvd;
};

// The "log" records of the truth; false with *error naming the line.
bool read_truth(std::string_view bytes, const Zone& zone, std::vector<TruthLog>* logs, std::string* error);

struct Rules {
  int points = 1;
  enum class Multiplier { kNone, kPrefix, kExchange } multiplier = Multiplier::kNone;
};
bool read_rules(std::string_view text, Rules* rules, std::string* error);

enum class Verdict { kValid, kBustedCall, kBustedExchange, kNotInLog, kDupe };
const char* verdict_name(Verdict verdict);  // "valid", "busted call", ...

struct CheckedQso {
  Qso qso;
  Verdict verdict = Verdict::kNotInLog;
  std::string real_call;      // busted call: his real call
  std::string real_rst, real_exchange;  // busted exchange: what he sent
};

struct RateRow {
  int64_t hour = 0;   // its first second, UTC
  int valid = 0;
  int tens[6] = {};   // valid QSOs in each ten minutes
};

struct Report {
  std::string call;  // ours
  std::vector<CheckedQso> qsos;
  int claimed = 0, valid = 0, busted_call = 0, busted_exchange = 0, not_in_log = 0, dupes = 0;
  std::vector<RateRow> rate;
  int best_hour = 0, best_ten = 0;  // valid QSOs in the best clock hour, the best ten minutes
  int points = 0, multipliers = 0;
  int64_t score = 0;
};

Report check(const std::vector<Qso>& claimed, const std::vector<TruthLog>& truth, const Rules& rules);

std::string report_text(const Report& report);
std::string report_json(const Report& report);

// "261221.log" beside "dir/261221.truth" (the name with its last extension
// replaced; in upper case when the truth's is).
std::string log_beside(const std::string& truth_path);

// The distance in edits between two calls, counted up to 3.
int call_distance(std::string_view a, std::string_view b);
// "JA1" of "JA1ABC", "7K3" of "7K3XYZ/P".
std::string call_prefix(std::string_view call);

}  // namespace qsolog
