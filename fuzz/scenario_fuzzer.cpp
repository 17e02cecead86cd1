// A scenario script: the script language itself, and the whole program as
// the script drives it (keys, function keys, TNC text, CTS), on the example
// files.
#include <cstddef>
#include <cstdint>

#include "program_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::run_program({{"tekben.cfg", fuzz::example_file("tekben.cfg")},
                     {"CONTEST.RTY", fuzz::example_file("CONTEST.RTY")},
                     {"RAGCHEW.RTY", fuzz::example_file("RAGCHEW.RTY")},
                     {"tnc231.cfg", fuzz::example_file("tnc231.cfg")}},
                    fuzz::text_of(data, size), {"JA1ABC", "CONTEST.RTY", "0"}, 120);
  return 0;
}
