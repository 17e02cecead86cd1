/*
 * Builds the whole ADIF text in one string: a header, then a record for each QSO in the order
 * given. field() writes the tagged form and counts the length from the data itself, and
 * serial_number decides whether an exchange goes out as a number or as a string.
 */
#include "qsolog/adif_writer.h"

#include <cstdio>

#include "qsolog/bands.h"
#include "qsolog/zone.h"

namespace qsolog {

namespace {

constexpr const char* kEol = "\r\n";

void field(std::string* out, const char* name, const std::string& data) {
  *out += '<';
  *out += name;
  *out += ':' + std::to_string(data.size()) + '>' + data;
}

std::string digits(int value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*d", width, value);
  return text;
}

}  // namespace

std::optional<std::string> serial_number(const std::string& exchange) {
  // Nine digits fit a 32-bit integer; a longer run of digits is treated as text. "007" gives "7"
  // and "000" gives "0".
  if (exchange.empty() || exchange.size() > 9 ||
      exchange.find_first_not_of("0123456789") != std::string::npos)
    return {};
  const size_t first = exchange.find_first_not_of('0');
  return first == std::string::npos ? "0" : exchange.substr(first);
}

std::string write_adif(const std::vector<Qso>& qsos, const AdifOptions& options) {
  // ADIF takes a file that begins with '<' to have no header, so this free text must stay first.
  std::string out = "ADIF export of TEKBEN's daily logs by tekben-log";
  out += kEol;
  field(&out, "ADIF_VER", "3.1.4");
  out += kEol;
  field(&out, "PROGRAMID", "tekben-log");
  out += kEol;
  field(&out, "PROGRAMVERSION", options.program_version);
  out += kEol;
  out += "<EOH>";
  out += kEol;
  for (const Qso& qso : qsos) {
    // A frequency outside the band table gives FREQ without BAND; with neither frequency known,
    // both fields are left out.
    const std::optional<int64_t> hz = qso.freq_hz ? qso.freq_hz : options.freq_hz;
    const Band* band = hz ? band_of(*hz) : nullptr;
    out += kEol;
    // Fields of a record on one line, a space between them.
    auto put = [&](const char* name, const std::string& data) {
      field(&out, name, data);
      out += ' ';
    };
    const DateTime t = utc_of(qso.utc);
    put("CALL", qso.call);
    put("QSO_DATE", digits(t.year, 4) + digits(t.month, 2) + digits(t.day, 2));
    put("TIME_ON", digits(t.hour, 2) + digits(t.minute, 2) + digits(t.second, 2));
    put("MODE", "RTTY");
    if (hz) put("FREQ", mhz_text(*hz));
    if (band) put("BAND", band->adif);
    put("RST_SENT", qso.rst_sent);
    put("RST_RCVD", qso.rst_rcvd);
    const auto stx = serial_number(qso.exchange_sent);
    const auto srx = serial_number(qso.exchange_rcvd);
    // An exchange "012" goes out as STX 12, "TOKYO" as STX_STRING, and an empty one as neither.
    if (stx) {
      put("STX", *stx);
    } else if (!qso.exchange_sent.empty()) {
      put("STX_STRING", qso.exchange_sent);
    }
    if (srx) {
      put("SRX", *srx);
    } else if (!qso.exchange_rcvd.empty()) {
      put("SRX_STRING", qso.exchange_rcvd);
    }
    put("STATION_CALLSIGN", qso.station_call);
    if (options.mark_dupes && qso.dupe) put("COMMENT", "DUPE");
    out += "<EOR>";
    out += kEol;
  }
  return out;
}

}  // namespace qsolog
