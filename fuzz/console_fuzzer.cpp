// The console interpreter: any bytes on standard output, escape sequences
// and Shift-JIS text, keep the cursor on the screen.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/pc98/console.h"
#include "platform/pc98/screen_snapshot.h"
#include "platform/pc98/text_screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static pc98::TextScreen screen;
  screen.reset();
  pc98::Console console(screen);
  for (size_t i = 0; i < size; ++i) {
    console.write(data[i]);
    if (screen.cursor_row < 0 || screen.cursor_row >= kTextRows || screen.cursor_column < 0 ||
        screen.cursor_column >= kTextColumns)
      std::abort();
  }
  // Whatever the cells hold, the snapshots keep their shape: 25 lines, and
  // one attribute character a cell.
  const std::string text = pc98::snapshot_text(screen);
  const std::string attributes = pc98::snapshot_attributes(screen);
  if (std::count(text.begin(), text.end(), '\n') != kTextRows ||
      attributes.size() != static_cast<size_t>(kTextRows * (kTextColumns + 1)))
    std::abort();
  return 0;
}
