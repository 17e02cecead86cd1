// The console interpreter: any bytes on standard output, escape sequences
// and Shift-JIS text, keep the cursor on the screen; the screen's snapshots
// take whatever the cells hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/pc98/console.h"
#include "platform/pc98/screen_text.h"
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
  if (pc98::snapshot_text(screen).empty() || pc98::snapshot_attributes(screen).empty()) std::abort();
  return 0;
}
