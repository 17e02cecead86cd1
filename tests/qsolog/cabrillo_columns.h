// A Cabrillo QSO: line checked against the columns of the RTTY template:
//   QSO: ***** ** yyyy-mm-dd nnnn ************* nnn ****** ************* nnn ****** n
// Returns what is wrong, or nothing; the fields read go to `fields`.
#pragma once
#include <cctype>
#include <string>
#include <vector>

namespace test_support {

// Reports the first error from left to right. `fields` is untouched if the length or the beginning
// is wrong; after a later error it holds the columns read so far. The values come in the order of
// kColumns, without their padding.
inline std::string cabrillo_line_errors(const std::string& line, std::vector<std::string>* fields) {
  struct Column {
    const char* name;
    // The last column begins at 80 and is 1 wide, which gives the line length of 81. No column
    // begins at 0, so the look at the character before it stays inside the line.
    size_t from, width;  // 0-based
    const char* allowed;
    bool right;  // right-aligned
  };
  static const Column kColumns[] = {
      {"freq", 5, 5, "0123456789.G", true},
      {"mode", 11, 2, "RY", false},
      {"date", 14, 10, "0123456789-", false},
      {"time", 25, 4, "0123456789", false},
      {"sent call", 30, 13, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/", false},
      {"sent rst", 44, 3, "0123456789", true},
      {"sent exch", 48, 6, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", false},
      {"rcvd call", 55, 13, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/", false},
      {"rcvd rst", 69, 3, "0123456789", true},
      {"rcvd exch", 73, 6, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", false},
      {"t", 80, 1, "0123456789", false},
  };
  if (line.size() != 81) return "not 81 characters: " + std::to_string(line.size());
  if (line.compare(0, 5, "QSO: ") != 0) return "does not begin with \"QSO: \"";
  fields->clear();
  for (const Column& c : kColumns) {
    if (line[c.from - 1] != ' ') return std::string("no space before ") + c.name;
    std::string value = line.substr(c.from, c.width);
    const size_t first = value.find_first_not_of(' ');
    const size_t last = value.find_last_not_of(' ');
    const std::string trimmed =
        first == std::string::npos ? "" : value.substr(first, last - first + 1);
    // A blank column passes here. In a right-aligned one the last character must touch the edge: "
    // 7040" fits freq, "7040 " does not.
    if (!trimmed.empty() && (c.right ? last != c.width - 1 : first != 0))
      return std::string(c.name) + " not aligned: '" + value + "'";
    if (trimmed.find(' ') != std::string::npos) return std::string(c.name) + " has a space";
    if (trimmed.find_first_not_of(c.allowed) != std::string::npos)
      return std::string(c.name) + " has a character it may not: " + trimmed;
    fields->push_back(trimmed);
  }
  const std::string& date = (*fields)[2];
  // The size comes first, because a blank date is an empty string here and has no characters 4 and
  // 7.
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return "date is not yyyy-mm-dd";
  const int month = std::stoi(date.substr(5, 2)), day = std::stoi(date.substr(8, 2));
  if (month < 1 || month > 12 || day < 1 || day > 31) return "date is no date";
  const std::string& time = (*fields)[3];
  if (time.size() != 4 || std::stoi(time.substr(0, 2)) > 23 || std::stoi(time.substr(2)) > 59)
    return "time is not hhmm";
  // The letters allowed in the column would also let "YR" or a single "R" through.
  if ((*fields)[1] != "RY") return "mode is not RY";
  return "";
}

}  // namespace test_support
