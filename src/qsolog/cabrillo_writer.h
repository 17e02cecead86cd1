// The QSOs as a Cabrillo 3.0 log: START-OF-LOG, the header tags, one QSO:
// line per QSO in the columns of the usual RTTY template, END-OF-LOG.
//
//                              --------info sent------- -------info rcvd--------
//   QSO: freq  mo date       time call          rst exch   call          rst exch   t
//   QSO: ***** ** yyyy-mm-dd nnnn ************* nnn ****** ************* nnn ****** n
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qsolog/qso_finder.h"

namespace qsolog {

struct CabrilloOptions {
  std::string callsign;  // CALLSIGN:
  std::string contest;   // CONTEST:
  int64_t freq_hz = 0;  // of a QSO that has no frequency of its own
  // CATEGORY-KEY: VALUE lines given by the operator, KEY without the prefix.
  std::vector<std::pair<std::string, std::string>> categories;
  bool mark_dupes = false;  // a repeat as X-QSO:, which log checkers pass over
  std::string program_version;
};

std::string write_cabrillo(const std::vector<Qso>& qsos, const CabrilloOptions& options);

// ASSISTED, BAND, MODE, OPERATOR, POWER, STATION, TIME, TRANSMITTER, OVERLAY.
bool is_category(std::string_view key);

// The values Cabrillo 3.0 allows a category (upper case); empty for a key
// that is not one.
std::vector<std::string_view> category_values(std::string_view key);

// One QSO: line, without its line end.
std::string qso_line(const Qso& qso, int64_t freq_hz, bool ignored);

}  // namespace qsolog
