// tnc231.cfg: the TNC commands sent at the start of an operating period,
// up to receive mode and back to the menu.
#include <cstddef>
#include <cstdint>

#include "program_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::run_program({{"tekben.cfg", fuzz::example_file("tekben.cfg")},
                     {"CONTEST.RTY", fuzz::example_file("CONTEST.RTY")},
                     {"tnc231.cfg", fuzz::text_of(data, size)}},
                    "wait 15\nkey 1\\r\nwait 60\nkey \\e\nwait 2\nkey x\\r\nexpect-exit 10\n", {"JA1ABC", "CONTEST.RTY", "0"}, 120);
  return 0;
}
