/*
 * Scores a practice contest by reading the band's truth and the log beside it, finding the QSOs in
 * the log and checking them against the truth. When either file cannot be read, a single line
 * saying so comes back in place of the two, so a caller can post whatever it gets.
 */
#include "wiring/practice.h"

#include <fstream>
#include <iterator>

#include "qsolog/check.h"
#include "qsolog/log_reader.h"
#include "qsolog/qso_finder.h"

namespace host {
namespace {

bool slurp(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

std::string count(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::vector<std::string> practice_summary(const std::string& truth_path, const std::string& call) {
  const std::string log_path = qsolog::log_beside(truth_path);
  // Without a slash rfind() gives npos, and npos + 1 wraps to 0, which keeps the whole path.
  const std::string name = truth_path.substr(truth_path.rfind('/') + 1);
  std::string truth_bytes, log_bytes, error;
  std::vector<qsolog::TruthLog> truth;
  // A file that cannot be opened leaves `error` empty, so a reason is added only when read_truth()
  // gave one.
  if (!slurp(truth_path, &truth_bytes) || !qsolog::read_truth(truth_bytes, qsolog::Zone::host(), &truth, &error))
    return {"practice contest: the truth " + name + " cannot be read" + (error.empty() ? "" : ": " + error)};
  if (!slurp(log_path, &log_bytes)) return {"practice contest: no log beside " + name + " to check"};
  qsolog::FinderOptions options;
  // Put in capitals as the logbook does, so that both give the finder the same form of our call.
  for (char c : call) options.my_call.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  const qsolog::LogContents log = qsolog::read_log(log_bytes, log_path);
  const qsolog::Report r = qsolog::check(qsolog::find_qsos(log.blocks, options).qsos, truth, {});
  return {"practice contest: " + count(r.claimed, "QSO", "QSOs") + " claimed, " + std::to_string(r.valid) +
              " valid, " + count(r.busted_call, "busted call", "busted calls") + ", " +
              count(r.busted_exchange, "busted exchange", "busted exchanges") + ", " + std::to_string(r.not_in_log) +
              " not in his log, " + count(r.dupes, "dupe", "dupes") + "; score " + std::to_string(r.score),
          "the whole report: tekben-log --check " + name};
}

}  // namespace host
