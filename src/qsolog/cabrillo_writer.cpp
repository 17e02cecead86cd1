/*
 * Formats a contest log as Cabrillo text and holds the table of categories an operator may set.
 * write_cabrillo emits the header tags, filling in a default operator, band or mode where the
 * options give none, then the QSO lines and the closing tag. A QSO's own frequency takes
 * precedence over the one in the options, both for its line and for the band category.
 */
#include "qsolog/cabrillo_writer.h"

#include <algorithm>
#include <cstdio>

#include "qsolog/bands.h"
#include "qsolog/zone.h"

namespace qsolog {

namespace {

constexpr const char* kEol = "\r\n";

struct Category {
  std::string_view key;
  std::vector<std::string_view> values;
};
// The BAND values include each cabrillo_category string of the band table; a new category there
// needs its value here too.
const Category kCategories[] = {
    {"ASSISTED", {"ASSISTED", "NON-ASSISTED"}},
    {"BAND", {"ALL",  "160M", "80M",  "40M",  "20M",  "15M",  "10M",  "6M",
              "4M",   "2M",   "222",  "432",  "902",  "1.2G", "2.3G", "3.4G",
              "5.7G", "10G",  "24G",  "47G",  "75G",  "122G", "134G", "241G",
              "LIGHT", "VHF-3-BAND", "VHF-FM-ONLY"}},
    {"MODE", {"CW", "DIGI", "FM", "RTTY", "SSB", "MIXED"}},
    {"OPERATOR", {"SINGLE-OP", "MULTI-OP", "CHECKLOG"}},
    {"POWER", {"HIGH", "LOW", "QRP"}},
    {"STATION", {"DISTRIBUTED", "FIXED", "MOBILE", "PORTABLE", "ROVER", "ROVER-LIMITED",
                 "ROVER-UNLIMITED", "EXPEDITION", "HQ", "SCHOOL", "EXPLORER"}},
    {"TIME", {"6-HOURS", "8-HOURS", "12-HOURS", "24-HOURS"}},
    {"TRANSMITTER", {"ONE", "TWO", "LIMITED", "UNLIMITED", "SWL"}},
    {"OVERLAY", {"CLASSIC", "ROOKIE", "TB-WIRES", "YOUTH", "NOVICE-TECH", "OVER-50"}},
};

std::string frequency_column(int64_t hz) {
  const Band* band = band_of(hz);
  if (band && band->cabrillo_freq) return band->cabrillo_freq;
  // Integer division drops the fraction: 14080500 Hz is written as 14080.
  return std::to_string(hz / 1000);
}

bool given(const CabrilloOptions& options, std::string_view key) {
  return std::any_of(options.categories.begin(), options.categories.end(),
                     [&](const auto& c) { return c.first == key; });
}

}  // namespace

bool is_category(std::string_view key) { return !category_values(key).empty(); }

std::vector<std::string_view> category_values(std::string_view key) {
  for (const Category& c : kCategories)
    if (c.key == key) return c.values;
  return {};
}

std::string qso_line(const Qso& qso, int64_t freq_hz, bool ignored) {
  const DateTime t = utc_of(qso.utc);
  char line[256];
  // The widths pad but do not cut, so a call longer than 13 characters shifts the columns after
  // it. The closing 0 fills the template's last column, t.
  std::snprintf(
      line, sizeof line, "%s %5s RY %04d-%02d-%02d %02d%02d %-13s %3s %-6s %-13s %3s %-6s 0",
      ignored ? "X-QSO:" : "QSO:", frequency_column(freq_hz).c_str(), t.year, t.month, t.day,
      t.hour, t.minute, qso.station_call.c_str(), qso.rst_sent.c_str(), qso.exchange_sent.c_str(),
      qso.call.c_str(), qso.rst_rcvd.c_str(), qso.exchange_rcvd.c_str());
  return line;
}

std::string write_cabrillo(const std::vector<Qso>& qsos, const CabrilloOptions& options) {
  std::string out;
  auto tag = [&](const std::string& name, const std::string& value) {
    out += name + ": " + value + kEol;
  };
  tag("START-OF-LOG", "3.0");
  tag("CALLSIGN", options.callsign);
  tag("CONTEST", options.contest);
  if (!given(options, "OPERATOR")) tag("CATEGORY-OPERATOR", "SINGLE-OP");
  if (!given(options, "BAND")) {  // the QSOs' band when they are all on one
    const Band* band = band_of(options.freq_hz);
    for (size_t i = 0; i < qsos.size(); ++i) {
      const Band* of = band_of(qsos[i].freq_hz.value_or(options.freq_hz));
      // Once two QSOs differ, band is nullptr and stays so, since a later real band cannot equal
      // it. With no QSOs the band of options.freq_hz stands.
      band = i == 0 || of == band ? of : nullptr;
    }
    // A log wholly on 30m also ends up as ALL, because that band has no category.
    tag("CATEGORY-BAND", band && band->cabrillo_category ? band->cabrillo_category : "ALL");
  }
  if (!given(options, "MODE")) tag("CATEGORY-MODE", "RTTY");
  for (const auto& [key, value] : options.categories) tag("CATEGORY-" + key, value);
  tag("CREATED-BY", "tekben-log " + options.program_version);
  for (const Qso& qso : qsos)
    out += qso_line(qso, qso.freq_hz.value_or(options.freq_hz), options.mark_dupes && qso.dupe) +
           kEol;
  out += "END-OF-LOG:";
  out += kEol;
  return out;
}

}  // namespace qsolog
