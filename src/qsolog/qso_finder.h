// Finds the QSOs in the blocks of the logs.  A QSO is a transmission
// addressed to a station ("HIS DE MINE") and a reply addressed back
// ("MINE DE HIS") within ten minutes, in either order, each with its RST
// and the exchange after it.  Its time is the banner time of the first
// transmission that addresses the station.  What cannot be decided is
// returned with the line it came from instead.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qsolog/log_reader.h"
#include "qsolog/zone.h"

namespace qsolog {

struct Qso {
  std::string call;          // the other station, as it signs
  std::string station_call;  // ours, as sent
  int64_t utc = 0;           // seconds since 1970
  std::string rst_sent, rst_rcvd;
  std::string exchange_sent, exchange_rcvd;  // words after the RST; may be empty
  bool dupe = false;                         // the same call in an earlier QSO
  std::string file;
  int line = 0;  // the transmission that first addressed the station
};

struct Undecided {
  std::string file;
  int line = 0;
  std::string text;  // the line it came from
  std::string why;
};

struct Found {
  std::vector<Qso> qsos;  // in order of time
  std::vector<Undecided> undecided;
};

struct FinderOptions {
  std::string my_call;  // empty: taken from the first "DE CALL" we sent
  Zone zone = Zone::host();
};

Found find_qsos(const std::vector<Block>& blocks, const FinderOptions& options);

// A call sign as the amateur service writes it: prefix, digit, suffix, with
// an optional portable prefix (KH0/) and suffix (/P, /M, /MM, /AM, /QRP, /A,
// a call area digit).
bool is_call_sign(std::string_view word);

// The call without its portable parts, for matching one's own call.
std::string_view base_call(std::string_view call);

}  // namespace qsolog
