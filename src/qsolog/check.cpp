/*
 * Scores a claimed contest log against a truth file that records what the other stations logged.
 * read_truth and read_rules parse their inputs, stopping at the first bad line with a message that
 * gives its number. check() then matches QSOs to truth records in two passes, gives each QSO a
 * verdict, and derives points, multipliers and hourly rates from the valid ones. report_text and
 * report_json turn the finished Report into output without recomputing the verdicts. Times are
 * compared in UTC seconds, so truth times go through the Zone first.
 */
#include "qsolog/check.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace qsolog {
namespace {

constexpr int64_t kBefore = 2 * 60;  // his log this long before our QSO's time
constexpr int64_t kAfter = 10 * 60;  // or this long after

// One flat JSON object of strings and numbers, as the band writes it.
bool parse_object(std::string_view line, std::map<std::string, std::string>* fields) {
  size_t i = 0;
  auto space = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
  };
  auto string = [&](std::string* out) {
    if (i >= line.size() || line[i] != '"') return false;
    for (++i; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] != '\\') {
        out->push_back(line[i]);
        continue;
      }
      if (++i >= line.size()) return false;
      const char c = line[i];
      if (c == 'u') {
        if (i + 4 >= line.size()) return false;
        const unsigned long code = std::strtoul(std::string(line.substr(i + 1, 4)).c_str(), nullptr, 16);
        out->push_back(code < 0x80 ? static_cast<char>(code) : '?');
        i += 4;
      } else {
        out->push_back(c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c);
      }
    }
    if (i >= line.size()) return false;
    ++i;
    return true;
  };
  space();
  if (i >= line.size() || line[i++] != '{') return false;
  space();
  if (i < line.size() && line[i] == '}') return ++i, true;
  for (;;) {
    std::string key, value;
    space();
    if (!string(&key)) return false;
    space();
    if (i >= line.size() || line[i++] != ':') return false;
    space();
    // A bare value runs to the next comma, brace or space and is kept as text, so 12 and "12" read
    // alike. A repeated key keeps its last value.
    if (i < line.size() && line[i] == '"') {
      if (!string(&value)) return false;
    } else {
      while (i < line.size() && line[i] != ',' && line[i] != '}' && line[i] != ' ') value.push_back(line[i++]);
      if (value.empty()) return false;
    }
    (*fields)[key] = value;
    space();
    if (i >= line.size()) return false;
    if (line[i] == '}') break;
    if (line[i++] != ',') return false;
  }
  ++i;
  space();
  return i == line.size();
}

bool parse_at(const std::string& at, DateTime* t) {
  int ms = 0;
  // Six conversions mean a time without a fraction, seven one with it; the milliseconds are read
  // and then dropped.
  const int n = std::sscanf(at.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%3d", &t->year, &t->month, &t->day, &t->hour,
                            &t->minute, &t->second, &ms);
  return n >= 6 && valid_date(t->year, t->month, t->day) && t->hour < 24 && t->minute < 60 && t->second < 60;
}

// Serial numbers as numbers ("012" is 12); words as they stand.
std::string normal(const std::string& exchange) {
  // A single other character makes it a word: "012A" keeps its zero, while "000" becomes "0".
  if (exchange.empty() || !std::all_of(exchange.begin(), exchange.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return exchange;
  const size_t first = exchange.find_first_not_of('0');
  return first == std::string::npos ? "0" : exchange.substr(first);
}

bool is_number(const std::string& w) {
  return !w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string time_text(int64_t utc) {
  const DateTime t = utc_of(utc);
  char text[24];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
  return text;
}

std::string json_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    // A line break or other control character would make the JSON string invalid, so it becomes a
    // space.
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string log_beside(const std::string& truth_path) {
  const size_t slash = truth_path.rfind('/');
  const size_t dot = truth_path.rfind('.');
  // A dot before the last slash belongs to a directory: "run.1/truth" becomes "run.1/truth.log".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return truth_path + ".log";
  const bool upper = dot + 1 < truth_path.size() && truth_path[dot + 1] >= 'A' && truth_path[dot + 1] <= 'Z';
  return truth_path.substr(0, dot) + (upper ? ".LOG" : ".log");
}

int call_distance(std::string_view a, std::string_view b) {
  // The distance is at least the difference in length, so three or more extra characters already
  // reach the cap.
  if (a.size() > b.size() + 2 || b.size() > a.size() + 2) return 3;
  std::vector<int> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    // One row serves for the whole table: row[j] still holds the previous row's value until it is
    // overwritten, and diagonal saves the old row[j - 1]. "JA1ABC" against "JA1ABD" gives 1; two
    // swapped neighbours count as 2.
    int diagonal = row[0];
    row[0] = static_cast<int>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      const int up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return std::min(row[b.size()], 3);
}

std::string call_prefix(std::string_view call) {
  const std::string_view core = base_call(call);
  // With a base call of "JA1ABC" the last digit is the 1, so the prefix is "JA1"; a call without a
  // digit is its own prefix.
  const size_t digit = core.find_last_of("0123456789");
  return std::string(digit == std::string_view::npos ? core : core.substr(0, digit + 1));
}

const char* verdict_name(Verdict verdict) {
  switch (verdict) {
    case Verdict::kValid: return "valid";
    case Verdict::kBustedCall: return "busted call";
    case Verdict::kBustedExchange: return "busted exchange";
    case Verdict::kNotInLog: return "not in his log";
    case Verdict::kDupe: return "dupe";
  }
  return "";
}

bool read_truth(std::string_view bytes, const Zone& zone, std::vector<TruthLog>* logs, std::string* error) {
  int number = 0;
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    const std::string_view line = bytes.substr(0, end);
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    ++number;
    // Blank lines are passed over but counted, so the numbers in messages match the file.
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    std::map<std::string, std::string> f;
    DateTime at;
    // f["at"] yields an empty string when the field is absent, which parse_at refuses. Records of
    // other kinds need a readable time too, though they are skipped next.
    if (!parse_object(line, &f) || !parse_at(f["at"], &at)) {
      *error = "line " + std::to_string(number) + ": not a record of the band's truth";
      return false;
    }
    if (f["kind"] != "log") continue;
    const std::optional<int64_t> utc = zone.to_utc(at);
    if (!utc || f["call"].empty()) {
      *error = "line " + std::to_string(number) + ": a log record without its time or call";
      return false;
    }
    // Worked call, reports and exchanges may be absent and are then empty. Records read before an
    // error stay in *logs.
    logs->push_back({*utc, f["call"], f["worked"], f["rst_sent"], f["exch_sent"], f["rst_rcvd"], f["exch_rcvd"]});
  }
  return true;
}

bool read_rules(std::string_view text, Rules* rules, std::string* error) {
  int number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string line(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    for (char& c : line) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    char key[32] = {}, value[32] = {}, extra[2] = {};
    // The widths leave room for the terminator in each buffer, and extra exists to catch a third
    // word: "points 3 x" gives n = 3 and is refused.
    const int n = std::sscanf(line.c_str(), "%31s %31s %1s", key, value, extra);
    if (n <= 0) continue;
    const std::string k = key, v = value;
    auto fail = [&](const std::string& why) {
      *error = "line " + std::to_string(number) + ": " + why;
      return false;
    };
    if (n != 2) return fail("one setting and its value a line");
    if (k == "points") {
      // At most four digits, so stoi cannot go out of range.
      if (!is_number(v) || v.size() > 4) return fail("points takes a whole number, 0 to 9999");
      rules->points = std::stoi(v);
    } else if (k == "multiplier") {
      if (v == "none") rules->multiplier = Rules::Multiplier::kNone;
      else if (v == "prefix") rules->multiplier = Rules::Multiplier::kPrefix;
      else if (v == "exchange") rules->multiplier = Rules::Multiplier::kExchange;
      else return fail("multiplier takes none, prefix or exchange");
    } else {
      return fail("unknown setting " + k + " (points, multiplier)");
    }
  }
  return true;
}

Report check(const std::vector<Qso>& claimed, const std::vector<TruthLog>& truth, const Rules& rules) {
  Report r;
  // A truth record can answer for one QSO; once matched it is closed to the others in both passes.
  std::vector<bool> used(truth.size());
  for (const Qso& q : claimed) {
    CheckedQso c;
    c.qso = q;
    r.qsos.push_back(c);
    if (r.call.empty()) r.call = q.station_call;
  }
  // Both ends count: a QSO at 12:00:00 accepts his record from 11:58:00 to 12:10:00.
  auto near = [](const Qso& q, const TruthLog& t) { return t.utc >= q.utc - kBefore && t.utc <= q.utc + kAfter; };
  auto ours = [](const Qso& q, const TruthLog& t) { return base_call(t.worked) == base_call(q.station_call); };
  // His log under his exact call first, then a call close to ours.
  std::vector<bool> decided(r.qsos.size());
  // Exact calls are settled for the whole log before near ones are tried. In a single pass, a
  // miscopied "JA1ABD" could take the record that a correct "JA1ABC" further down needs, and both
  // would be judged wrongly.
  for (size_t i = 0; i < r.qsos.size(); ++i) {
    CheckedQso& c = r.qsos[i];
    for (size_t t = 0; t < truth.size(); ++t) {
      const TruthLog& log = truth[t];
      if (used[t] || !near(c.qso, log) || !ours(c.qso, log) || base_call(log.call) != base_call(c.qso.call)) continue;
      used[t] = decided[i] = true;
      // Tested ahead of the exchange, so a dupe is a dupe even when its exchange was miscopied; it
      // has used up a record all the same.
      if (c.qso.dupe) {
        c.verdict = Verdict::kDupe;
      } else if (c.qso.rst_rcvd != log.rst_sent || normal(c.qso.exchange_rcvd) != normal(log.exch_sent)) {
        c.verdict = Verdict::kBustedExchange;
        c.real_rst = log.rst_sent;
        c.real_exchange = log.exch_sent;
      } else {
        c.verdict = Verdict::kValid;
      }
      break;
    }
  }
  for (size_t i = 0; i < r.qsos.size(); ++i) {
    CheckedQso& c = r.qsos[i];
    if (decided[i]) continue;
    // The verdict if the search below finds nothing. A dupe keeps it either way, though it still
    // takes the record it matches.
    c.verdict = c.qso.dupe ? Verdict::kDupe : Verdict::kNotInLog;
    for (size_t t = 0; t < truth.size(); ++t) {
      const TruthLog& log = truth[t];
      if (used[t] || !near(c.qso, log) || !ours(c.qso, log) ||
          call_distance(base_call(log.call), base_call(c.qso.call)) > 2)
        continue;
      used[t] = true;
      if (!c.qso.dupe) {
        c.verdict = Verdict::kBustedCall;
        c.real_call = log.call;
      }
      break;
    }
  }

  std::set<std::string> multipliers;
  std::map<int64_t, RateRow> hours;
  std::vector<int64_t> valid_times;
  for (const CheckedQso& c : r.qsos) {
    ++r.claimed;
    switch (c.verdict) {
      case Verdict::kValid: ++r.valid; break;
      case Verdict::kBustedCall: ++r.busted_call; break;
      case Verdict::kBustedExchange: ++r.busted_exchange; break;
      case Verdict::kNotInLog: ++r.not_in_log; break;
      case Verdict::kDupe: ++r.dupes; break;
    }
    if (c.verdict != Verdict::kValid) continue;
    if (rules.multiplier == Rules::Multiplier::kPrefix) multipliers.insert(call_prefix(c.qso.call));
    // An all-digit exchange is taken for a serial number and adds no multiplier; words add one per
    // distinct text.
    if (rules.multiplier == Rules::Multiplier::kExchange && !is_number(c.qso.exchange_rcvd) &&
        !c.qso.exchange_rcvd.empty())
      multipliers.insert(c.qso.exchange_rcvd);
    // Rounds down to the hour for negative times too: -1 gives an offset of 3599 and the hour
    // -3600, where a bare % would give a negative offset.
    const int64_t hour = c.qso.utc - ((c.qso.utc % 3600) + 3600) % 3600;
    RateRow& row = hours[hour];
    row.hour = hour;
    ++row.valid;
    // 34 minutes past the hour is an offset of 2040 seconds, so index 3; the largest offset, 3599,
    // gives 5.
    ++row.tens[(c.qso.utc - hour) / 600];
    valid_times.push_back(c.qso.utc);
  }
  // The map is ordered, so rows come out by time; an hour without a valid QSO has no row.
  // Ten-minute slots are fixed to the clock, not sliding.
  for (const auto& [hour, row] : hours) {
    r.rate.push_back(row);
    r.best_hour = std::max(r.best_hour, row.valid);
    for (int ten : row.tens) r.best_ten = std::max(r.best_ten, ten);
  }
  r.points = r.valid * rules.points;
  r.multipliers = static_cast<int>(multipliers.size());
  // With 40 valid QSOs at 2 points and 12 multipliers the score is 960; under a multiplier rule
  // that finds none it is 0. The product is formed in 64 bits.
  r.score = rules.multiplier == Rules::Multiplier::kNone ? r.points
                                                          : static_cast<int64_t>(r.points) * r.multipliers;
  return r;
}

std::string report_text(const Report& r) {
  std::string out;
  char line[160];
  auto row = [&](const char* name, int n) {
    std::snprintf(line, sizeof line, "  %-18s %5d\n", name, n);
    out += line;
  };
  out += "Log check" + (r.call.empty() ? std::string() : " of " + r.call) + "\n";
  row("QSOs claimed", r.claimed);
  row("valid", r.valid);
  row("busted call", r.busted_call);
  row("busted exchange", r.busted_exchange);
  row("not in his log", r.not_in_log);
  row("dupes", r.dupes);
  // The second test covers a multiplier rule that found none: the score is then 0 while the points
  // are not, and the line shows why.
  if (r.multipliers > 0 || r.score != r.points) {
    std::snprintf(line, sizeof line, "  %-18s %5lld (%d points x %d multipliers)\n", "score",
                  static_cast<long long>(r.score), r.points, r.multipliers);
  } else {
    std::snprintf(line, sizeof line, "  %-18s %5lld (%d points)\n", "score", static_cast<long long>(r.score), r.points);
  }
  out += line;
  bool heading = false;
  for (const CheckedQso& c : r.qsos) {
    if (c.verdict == Verdict::kValid) continue;
    if (!heading) out += "\nNot counted:\n";
    heading = true;
    std::string why = verdict_name(c.verdict);
    if (c.verdict == Verdict::kBustedCall) why += ": he is " + c.real_call;
    if (c.verdict == Verdict::kBustedExchange)
      why += ": " + c.qso.rst_rcvd + " " + c.qso.exchange_rcvd + ", he sent " + c.real_rst + " " + c.real_exchange;
    std::snprintf(line, sizeof line, "  %s  %-10s %s (%s:%d)\n", time_text(c.qso.utc).c_str(), c.qso.call.c_str(),
                  why.c_str(), c.qso.file.c_str(), c.qso.line);
    out += line;
  }
  if (!r.rate.empty()) {
    out += "\nValid QSOs by hour (UTC) and ten minutes:\n";
    out += "  hour               total  :00 :10 :20 :30 :40 :50\n";
    for (const RateRow& h : r.rate) {
      std::snprintf(line, sizeof line, "  %s %8d %4d %3d %3d %3d %3d %3d\n", time_text(h.hour).c_str(), h.valid,
                    h.tens[0], h.tens[1], h.tens[2], h.tens[3], h.tens[4], h.tens[5]);
      out += line;
    }
    // The pace is the best ten minutes times six: 9 QSOs give 54 an hour.
    std::snprintf(line, sizeof line, "  best hour %d; best ten minutes %d (%d an hour)\n", r.best_hour, r.best_ten,
                  r.best_ten * 6);
    out += line;
  }
  return out;
}

std::string report_json(const Report& r) {
  std::string out = "{\"call\":" + json_text(r.call);
  auto number = [&](const char* key, int64_t n) { out += std::string(",\"") + key + "\":" + std::to_string(n); };
  number("claimed", r.claimed);
  number("valid", r.valid);
  number("busted_call", r.busted_call);
  number("busted_exchange", r.busted_exchange);
  number("not_in_log", r.not_in_log);
  number("dupes", r.dupes);
  number("points", r.points);
  number("multipliers", r.multipliers);
  number("score", r.score);
  number("best_hour", r.best_hour);
  number("best_ten_minutes", r.best_ten);
  out += ",\"qsos\":[";
  for (size_t i = 0; i < r.qsos.size(); ++i) {
    const CheckedQso& c = r.qsos[i];
    out += std::string(i ? "," : "") + "{\"time\":" + json_text(time_text(c.qso.utc)) +
           ",\"call\":" + json_text(c.qso.call) + ",\"rst_rcvd\":" + json_text(c.qso.rst_rcvd) +
           ",\"exch_rcvd\":" + json_text(c.qso.exchange_rcvd) + ",\"verdict\":" + json_text(verdict_name(c.verdict));
    // real_call, and likewise real_rst and real_exch, appear only with the verdict that fills
    // them, so a reader must not expect the keys in each entry.
    if (c.verdict == Verdict::kBustedCall) out += ",\"real_call\":" + json_text(c.real_call);
    if (c.verdict == Verdict::kBustedExchange)
      out += ",\"real_rst\":" + json_text(c.real_rst) + ",\"real_exch\":" + json_text(c.real_exchange);
    out += ",\"file\":" + json_text(c.qso.file) + ",\"line\":" + std::to_string(c.qso.line) + "}";
  }
  out += "],\"rate\":[";
  for (size_t i = 0; i < r.rate.size(); ++i) {
    const RateRow& h = r.rate[i];
    out += std::string(i ? "," : "") + "{\"hour\":" + json_text(time_text(h.hour)) + ",\"valid\":" +
           std::to_string(h.valid) + ",\"tens\":[";
    for (int k = 0; k < 6; ++k) {
      if (k) out += ',';
      out += std::to_string(h.tens[k]);
    }
    out += "]}";
  }
  return out + "]}\n";
}

}  // namespace qsolog
