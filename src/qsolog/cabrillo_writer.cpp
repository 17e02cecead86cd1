#include "qsolog/cabrillo_writer.h"

#include <algorithm>
#include <cstdio>

#include "qsolog/bands.h"
#include "qsolog/zone.h"

namespace qsolog {

namespace {

constexpr const char* kEol = "\r\n";
const std::string_view kCategories[] = {"ASSISTED", "BAND", "MODE",        "OPERATOR", "POWER",
                                        "STATION",  "TIME", "TRANSMITTER", "OVERLAY"};

std::string frequency_column(int64_t hz) {
  const Band* band = band_of(hz);
  if (band && band->cabrillo_freq) return band->cabrillo_freq;
  return std::to_string(hz / 1000);
}

bool given(const CabrilloOptions& options, std::string_view key) {
  return std::any_of(options.categories.begin(), options.categories.end(),
                     [&](const auto& c) { return c.first == key; });
}

}  // namespace

bool is_category(std::string_view key) {
  return std::find(std::begin(kCategories), std::end(kCategories), key) != std::end(kCategories);
}

std::string qso_line(const Qso& qso, int64_t freq_hz, bool ignored) {
  const DateTime t = utc_of(qso.utc);
  char line[256];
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
  if (!given(options, "BAND")) {
    const Band* band = band_of(options.freq_hz);
    tag("CATEGORY-BAND", band && band->cabrillo_category ? band->cabrillo_category : "ALL");
  }
  if (!given(options, "MODE")) tag("CATEGORY-MODE", "RTTY");
  for (const auto& [key, value] : options.categories) tag("CATEGORY-" + key, value);
  tag("CREATED-BY", "tekben-log " + options.program_version);
  for (const Qso& qso : qsos)
    out += qso_line(qso, options.freq_hz, options.mark_dupes && qso.dupe) + kEol;
  out += "END-OF-LOG:";
  out += kEol;
  return out;
}

}  // namespace qsolog
