// Captures the bytes the program writes to standard output: the stream is
// pointed at a file for the body's length, as muting points it at NUL.
#pragma once
#include <string>

#include "platform/dos.h"
#include "support/bench.h"

namespace test_support {

template <typename Body>
std::string capture_stdout(Bench& bench, Body body) {
  std::fflush(dos_stdout);
  const int console = dos_dup(kStdoutHandle);
  dos_freopen("CAPTURE.OUT", "wb", dos_stdout);
  body();
  std::fflush(dos_stdout);
  dos_force_dup(console, kStdoutHandle);
  dos_close(console);
  return bench.read_file("CAPTURE.OUT");
}

}  // namespace test_support
