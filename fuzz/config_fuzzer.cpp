// tekben.cfg: the settings file as the program reads it at start, then an
// operating period that uses every setting (colours, the automatic CQ).
#include <cstddef>
#include <cstdint>

#include "program_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::run_program({{"tekben.cfg", fuzz::text_of(data, size)},
                     {"CONTEST.RTY", fuzz::example_file("CONTEST.RTY")},
                     {"tnc231.cfg", fuzz::example_file("tnc231.cfg")}},
                    fuzz::kOperatingPeriod, {"JA1ABC", "CONTEST.RTY", "0"}, 120);
  return 0;
}
