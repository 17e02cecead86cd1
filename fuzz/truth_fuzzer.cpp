// A practice contest's truth and a rules file as tekben-log --check reads
// them, over any bytes; the verdicts of a check always add up.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qsolog/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<qsolog::TruthLog> truth;
  std::string error;
  qsolog::read_truth(bytes, qsolog::Zone::fixed(9 * 60), &truth, &error);
  qsolog::Rules rules;
  if (!qsolog::read_rules(bytes, &rules, &error)) rules = {};
  // Our QSOs: one for each station of the truth and one that is nobody's.
  std::vector<qsolog::Qso> ours;
  for (const qsolog::TruthLog& t : truth) {
    qsolog::Qso q;
    q.call = t.call;
    q.station_call = t.worked;
    q.utc = t.utc;
    q.rst_rcvd = t.rst_sent;
    q.exchange_rcvd = t.exch_sent + "1";
    ours.push_back(q);
  }
  ours.push_back(qsolog::Qso{"JA1ABC", "JR1QRP", 0, "599", "599", "001", "002"});
  const qsolog::Report r = qsolog::check(ours, truth, rules);
  if (r.claimed != static_cast<int>(ours.size()) ||
      r.valid + r.busted_call + r.busted_exchange + r.not_in_log + r.dupes != r.claimed)
    __builtin_trap();
  qsolog::report_text(r);
  qsolog::report_json(r);
  return 0;
}
