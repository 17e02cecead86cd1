// A message file: listed in the menu, loaded, and every table it fills sent
// in an operating period (CQ, slots, long messages, function keys).
#include <cstddef>
#include <cstdint>

#include "program_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::run_program({{"tekben.cfg", fuzz::example_file("tekben.cfg")},
                     {"FUZZ.RTY", fuzz::text_of(data, size)},
                     {"tnc231.cfg", fuzz::example_file("tnc231.cfg")}},
                    fuzz::kOperatingPeriod, {"JA1ABC", "FUZZ.RTY", "0"}, 120);
  return 0;
}
