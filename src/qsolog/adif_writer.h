// The QSOs as an ADIF 3.1 file: a header, then one record per QSO, each
// field <NAME:LENGTH>DATA with its length in bytes, each record closed by
// <EOR>.  Lines end in CR LF.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qsolog/qso_finder.h"

namespace qsolog {

struct AdifOptions {
  std::optional<int64_t> freq_hz;  // FREQ and BAND of a QSO that has no frequency of its own
  bool mark_dupes = false;         // COMMENT "DUPE" on a repeat
  std::string program_version;
};

std::string write_adif(const std::vector<Qso>& qsos, const AdifOptions& options);

// ADIF's STX and SRX are integers: an exchange of digits only, leading
// zeros dropped; otherwise nothing.
std::optional<std::string> serial_number(const std::string& exchange);

}  // namespace qsolog
