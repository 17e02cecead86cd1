/*
 * Turns frequency changes into journal lines and back, and finds the change in force at a given
 * moment. read() takes a file through parse_journal_line, counts the lines that fail and sorts the
 * rest by UTC. at() is a binary search over that order, so changes given to add() afterwards must
 * come in time order too. The text carries local time with its offset, while lookups work on UTC.
 */
#include "qsolog/journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace qsolog {

namespace {

bool number(std::string_view text, size_t at, size_t digits, int* value) {
  if (at + digits > text.size()) return false;
  *value = 0;
  for (size_t i = at; i < at + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    *value = *value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

std::string journal_line(const DateTime& t, int offset_minutes, int64_t hz,
                         std::string_view mode) {
  // The sign is written apart from the size, since dividing a negative offset would put a minus on
  // both fields: -210 comes out as "-03:30".
  const int size = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d %lld ", t.year,
                t.month, t.day, t.hour, t.minute, t.second, offset_minutes < 0 ? '-' : '+',
                size / 60, size % 60, static_cast<long long>(hz));
  return text + std::string(mode.empty() ? "-" : mode);
}

std::optional<FrequencyChange> parse_journal_line(std::string_view line) {
  // 2026-12-21T09:30:05+09:00 = 25 characters
  DateTime t;
  int oh = 0, om = 0;
  if (line.size() < 27 || line[4] != '-' || line[7] != '-' || line[10] != 'T' ||
      line[13] != ':' || line[16] != ':' || (line[19] != '+' && line[19] != '-') ||
      line[22] != ':' || line[25] != ' ' || !number(line, 0, 4, &t.year) ||
      !number(line, 5, 2, &t.month) || !number(line, 8, 2, &t.day) ||
      !number(line, 11, 2, &t.hour) || !number(line, 14, 2, &t.minute) ||
      !number(line, 17, 2, &t.second) || !number(line, 20, 2, &oh) || !number(line, 23, 2, &om))
    return {};
  if (!valid_date(t.year, t.month, t.day) || t.hour > 23 || t.minute > 59 || t.second > 59 ||
      om > 59 || oh * 60 + om > 14 * 60)
    return {};
  const std::string_view rest = line.substr(26);
  const size_t space = rest.find(' ');
  // One to twelve digits, so the sum below cannot overflow 64 bits.
  if (space == 0 || space == std::string_view::npos || space > 12) return {};
  FrequencyChange change;
  for (char c : rest.substr(0, space)) {
    if (c < '0' || c > '9') return {};
    change.hz = change.hz * 10 + (c - '0');
  }
  change.mode = std::string(rest.substr(space + 1));
  // Frequency 0 and mode "-" go together: "0 -" passes, "0 CW" and "14080000 -" do not.
  if (change.mode.empty() || change.mode.find(' ') != std::string::npos ||
      (change.hz == 0) != (change.mode == "-"))
    return {};
  const int offset = (line[19] == '-' ? -1 : 1) * (oh * 60 + om);
  change.utc = Zone::fixed(offset).to_utc(t).value_or(0);
  return change;
}

std::string journal_path(const std::string& log_path) {
  const size_t dot = log_path.rfind('.');
  const size_t slash = log_path.rfind('/');
  // A dot in a directory name is no extension: "logs.d/261221" becomes "logs.d/261221.frq".
  const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string stem = has_extension ? log_path.substr(0, dot) : log_path;
  const bool upper = has_extension && log_path.substr(dot) == ".LOG";
  return stem + (upper ? ".FRQ" : ".frq");
}

bool Journal::read(const std::string& path, std::string* error) {
  changes_.clear();
  bad_lines_ = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return true;
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (std::optional<FrequencyChange> change = parse_journal_line(line))
      changes_.push_back(std::move(*change));
    else
      ++bad_lines_;
  }
  // The loop ends alike at the end of the file and on a read error; bad() tells them apart.
  if (in.bad()) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  // Stable, so of two changes in the same second the one written later stays last and is the one
  // at() returns.
  std::stable_sort(changes_.begin(), changes_.end(),
                   [](const auto& a, const auto& b) { return a.utc < b.utc; });
  return true;
}

const FrequencyChange* Journal::at(int64_t utc) const {
  // Finds the first change after utc; the one before it is in force. With changes at 100 and 200,
  // 150 gives the first, 200 the second and 99 nothing. The pointer is into changes_, so use it
  // before the next add() or read().
  const auto after = std::upper_bound(changes_.begin(), changes_.end(), utc,
                                      [](int64_t t, const FrequencyChange& c) { return t < c.utc; });
  return after == changes_.begin() || (after - 1)->hz == 0 ? nullptr : &*(after - 1);
}

}  // namespace qsolog
