// YYMMDD.log as tekben-log reads it: the log reader, the QSO finder and
// both writers over any bytes; a QSO found always has what its record needs.
#include <cstddef>
#include <cstdint>
#include <string>

#include "qsolog/adif_writer.h"
#include "qsolog/cabrillo_writer.h"
#include "qsolog/log_reader.h"
#include "qsolog/qso_finder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const qsolog::LogContents log = qsolog::read_log(bytes, "fuzz.log");
  qsolog::FinderOptions finder;
  finder.zone = qsolog::Zone::fixed(9 * 60);
  const qsolog::Found found = qsolog::find_qsos(log.blocks, finder);
  for (const qsolog::Qso& qso : found.qsos)
    if (!qsolog::is_call_sign(qso.call) || qso.rst_sent.size() != 3 || qso.rst_rcvd.size() != 3 ||
        qso.station_call.empty())
      __builtin_trap();
  qsolog::AdifOptions adif;
  adif.freq_hz = 14080000;
  adif.mark_dupes = true;
  qsolog::write_adif(found.qsos, adif);
  qsolog::CabrilloOptions cabrillo;
  cabrillo.callsign = "JA1ABC";
  cabrillo.contest = "FUZZ";
  cabrillo.freq_hz = 14080000;
  qsolog::write_cabrillo(found.qsos, cabrillo);
  return 0;
}
