// An ADIF reader as a receiving logger applies the format: a header that
// does not begin with '<' and ends at <EOH>, fields <NAME:LENGTH[:TYPE]>
// whose data is exactly LENGTH bytes, records ended by <EOR>, and the
// values of the enumerated and typed fields checked.  Every breach is
// returned as an error text.
#pragma once
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace test_support {

// Field names are kept in upper case, whatever the file used. A record is kept even if its fields
// have errors, so a caller has to look at `errors` before it relies on the rest.
struct AdifFile {
  std::map<std::string, std::string> header;
  std::vector<std::map<std::string, std::string>> records;
  std::vector<std::string> errors;
};

// The cast to unsigned char is needed because toupper() is undefined for the negative values a
// plain char may hold.
inline std::string upper_text(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Empty text does not count as digits. The callers rely on that before std::stoi and std::stoul,
// which throw when there is nothing to convert.
inline bool all_digits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// Expects the name in upper case, as read_adif() passes it; a name not tested here is accepted
// with any value. MODE and BAND match in either case, while call signs must already be in upper
// case.
inline void check_field(const std::string& name, const std::string& value,
                        std::vector<std::string>* errors) {
  // The Mode enumeration and the Band enumeration of ADIF 3.1.
  static const std::set<std::string> kModes = {
      "AM",    "ARDOP", "ATV",  "CHIP",  "CLO",    "CONTESTI", "CW",    "DIGITALVOICE",
      "DOMINO", "DYNAMIC", "FAX", "FM",  "FSK441", "FT8",      "HELL",  "ISCAT",
      "JT4",   "JT9",   "JT44", "JT65",  "JT6M",   "MFSK",     "MSK144", "MT63",
      "OLIVIA", "OPERA", "PAC", "PAX",   "PKT",    "PSK",      "PSK2K", "Q15",
      "QRA64", "ROS",   "RTTY", "RTTYM", "SSB",    "SSTV",     "T10",   "THOR",
      "THRB",  "TOR",   "V4",   "VOI",   "WINMOR", "WSPR"};
  static const std::set<std::string> kBands = {
      "2190M", "630M", "560M", "160M", "80M",  "60M",  "40M",    "30M",  "20M",   "17M",  "15M",
      "12M",   "10M",  "8M",   "6M",   "5M",   "4M",   "2M",     "1.25M", "70CM", "33CM", "23CM",
      "13CM",  "9CM",  "6CM",  "3CM",  "1.25CM", "6MM", "4MM",   "2.5MM", "2MM",  "1MM",  "SUBMM"};
  auto bad = [&](const std::string& why) { errors->push_back(name + " " + why + ": " + value); };
  if (name == "MODE" && !kModes.count(upper_text(value))) bad("not in the Mode enumeration");
  if (name == "BAND" && !kBands.count(upper_text(value))) bad("not in the Band enumeration");
  if (name == "QSO_DATE") {
    // Returns at once, because the conversions below need eight digits: "19890315" gives 1989, 3
    // and 15.
    if (value.size() != 8 || !all_digits(value)) return bad("is not YYYYMMDD");
    const int year = std::stoi(value.substr(0, 4)), month = std::stoi(value.substr(4, 2)),
              day = std::stoi(value.substr(6, 2));
    if (year < 1930 || month < 1 || month > 12 || day < 1 || day > 31) bad("is no date");
  }
  if (name == "TIME_ON") {
    if ((value.size() != 4 && value.size() != 6) || !all_digits(value))
      return bad("is not HHMM or HHMMSS");
    // The size is tested before the seconds are read, since in a four-digit time substr(4, 2) is
    // empty and std::stoi would throw.
    if (std::stoi(value.substr(0, 2)) > 23 || std::stoi(value.substr(2, 2)) > 59 ||
        (value.size() == 6 && std::stoi(value.substr(4, 2)) > 59))
      bad("is no time");
  }
  if ((name == "STX" || name == "SRX") && !all_digits(value)) bad("is not an integer");
  if (name == "FREQ") {
    // Without a point, `dot` is npos and the first substr takes the whole value. With one, both
    // sides need digits: "14.080" passes, "14." and ".5" do not.
    const size_t dot = value.find('.');
    if (!all_digits(value.substr(0, dot)) ||
        (dot != std::string::npos && !all_digits(value.substr(dot + 1))))
      bad("is not a number");
  }
  if ((name == "CALL" || name == "STATION_CALLSIGN") &&
      (value.empty() || value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/") !=
                            std::string::npos))
    bad("is not a call sign");
}

// Goes through the text once, with `at` just behind the last tag or its data. An error that leaves
// the next tag findable is noted and the reading goes on; one that does not ends the loop. Empty
// text gives an empty result without an error.
inline AdifFile read_adif(const std::string& text) {
  AdifFile file;
  size_t at = 0;
  bool in_header = !text.empty() && text[0] != '<';
  std::map<std::string, std::string> record;
  while (true) {
    // Whatever stands before the next '<' is skipped, which is how the free text of the header is
    // passed over.
    const size_t open = text.find('<', at);
    if (open == std::string::npos) break;
    const size_t close = text.find('>', open);
    if (close == std::string::npos) {
      file.errors.push_back("a tag without '>'");
      break;
    }
    const std::string tag = text.substr(open + 1, close - open - 1);
    at = close + 1;
    const std::string upper = upper_text(tag);
    if (upper == "EOH") {
      if (!in_header) file.errors.push_back("<EOH> without a header");
      in_header = false;
      continue;
    }
    if (upper == "EOR") {
      if (in_header) file.errors.push_back("<EOR> inside the header");
      else if (record.empty()) file.errors.push_back("an empty record");
      else file.records.push_back(record);
      record.clear();
      continue;
    }
    const size_t colon = tag.find(':');
    if (colon == std::string::npos || colon == 0) {
      file.errors.push_back("a tag that is no field: <" + tag + ">");
      continue;
    }
    // `upper` is as long as `tag`, so the colon stands at the same place in both. The error texts
    // quote `tag` as it was written.
    const std::string name = upper.substr(0, colon);
    const std::string rest = tag.substr(colon + 1);
    // A type after the length is dropped: CALL:6:S leaves "6:S" here and gives the length "6".
    const std::string length = rest.substr(0, rest.find(':'));
    if (!all_digits(length)) {
      file.errors.push_back("a field length that is no number: <" + tag + ">");
      continue;
    }
    const size_t bytes = std::stoul(length);
    // The end of the data is unknown here, so there is no sure place to look for another tag.
    if (at + bytes > text.size()) {
      file.errors.push_back("field " + name + " runs past the end");
      break;
    }
    // Taken by count and not by searching, so a '<' inside the data is not read as a tag.
    const std::string value = text.substr(at, bytes);
    at += bytes;
    // What follows the data up to the next tag is not part of it.
    const size_t next = text.find('<', at);
    // Finds lengths that are too short: <CALL:5>JA1ABC gives the value "JA1AB" and leaves the gap
    // "C". Blanks and line ends are allowed.
    const std::string gap =
        text.substr(at, next == std::string::npos ? std::string::npos : next - at);
    if (gap.find_first_not_of(" \r\n") != std::string::npos)
      file.errors.push_back("field " + name + " has more data than its length: " + value + gap);
    auto& target = in_header ? file.header : record;
    // A repeated field is reported, and its later value replaces the earlier one.
    if (target.count(name)) file.errors.push_back("field " + name + " twice");
    target[name] = value;
    if (!in_header) check_field(name, value, &file.errors);
  }
  if (in_header) file.errors.push_back("no <EOH>");
  if (!record.empty()) file.errors.push_back("a record without <EOR>");
  return file;
}

}  // namespace test_support
