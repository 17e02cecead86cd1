// The live regions of the screen, written into text VRAM from the tick and
// from the main line; no DOS, no console.  The clock is screen/clock.
#include "screen/windows.h"

#include <cstring>

#include "common/codes.h"
#include "common/delay.h"
#include "platform/vram.h"

CursorPosition WindowCursor = {0, 1};
uint8_t WindowSaveBuffer[kWindowSaveBytes];

namespace {

constexpr int kRowBytes = 160;
constexpr uint16_t kFirstWindowRow = 1;
constexpr uint16_t kLastWindowRow = 21;
constexpr int kWindowStart = kFirstWindowRow * kRowBytes;  // 160
constexpr int kLastRowStart = kLastWindowRow * kRowBytes;  // 3360
constexpr int kWindowEnd = (kLastWindowRow + 1) * kRowBytes;  // 3520

constexpr int kMonitorStart = 3710;  // row 23, column 15
constexpr int kMonitorLast = 3838;   // row 23, column 79
// Columns 15 to 79, both included: (3838 - 3710) / 2 + 1.
constexpr int kMonitorCells = 65;
constexpr int kMonitorPauseDelays = 96;
constexpr int kIndicatorStart = 3682;  // row 23, column 1
constexpr int kPopupLimit = 50;
constexpr int kSeparatorDashes = 80;

// Both texts have the same length, so the blank one wipes the other completely.
const char kIndicatorOn[] = "[TXDATA]       $";
const char kIndicatorOff[] = "               $";

void put_cell(uint8_t* vram, int offset, uint8_t code) {
  vram[offset] = code;
  vram[offset + 1] = 0;
}

}  // namespace

// Only "$" ends the loop; a zero byte does not, so the text must contain one.
void put_dollar_text(int offset, const char* text) {
  uint8_t* vram = text_vram();
  for (; *text != '$'; ++text, offset += 2) put_cell(vram, offset, static_cast<uint8_t>(*text));
}

void window_home() {
  WindowCursor.column = 0;
  WindowCursor.row = kFirstWindowRow;
}

// Writes at the cursor, where the block mark stands, and moves the mark on. A line ends by CR or
// by filling column 79; on row 21 the window then scrolls and the cursor row stays put.
void window_put(uint8_t ch) {
  uint8_t* vram = text_vram();
  const int p = WindowCursor.row * kRowBytes + WindowCursor.column;
  const bool by_cr = ch == kCr;
  if (!by_cr) {
    put_cell(vram, p, ch);
    WindowCursor.column += 2;
    if (WindowCursor.column < kRowBytes) {
      put_cell(vram, p + 2, kCursorMark);
      return;
    }
    // Column 79 is filled: the line ends by wrap, the character stays.
  }
  WindowCursor.column = 0;
  if (WindowCursor.row + 1 != kLastWindowRow + 1) {
    ++WindowCursor.row;
    // After CR the old mark is still at p and must be blanked; after a wrap p holds the last
    // character, which has to stay.
    if (by_cr) put_cell(vram, p, 0);
    put_cell(vram, WindowCursor.row * kRowBytes, kCursorMark);
    return;
  }
  // Blanked before the move, or the mark would travel up to row 20 with its line.
  if (by_cr) put_cell(vram, p, 0);
  // Moves 20 rows, 3200 bytes, up by one; the ranges overlap, hence memmove.
  std::memmove(vram + kWindowStart, vram + kWindowStart + kRowBytes,
               kLastRowStart - kWindowStart);
  put_cell(vram, kLastRowStart, kCursorMark);
  // Starts one cell in to keep the mark just written.
  std::memset(vram + kLastRowStart + 2, 0, kWindowEnd - kLastRowStart - 2);
}

// From column 0 the 80th dash wraps the line by itself, so no CR is needed.
void window_dashes() {
  for (int i = 0; i < kSeparatorDashes; ++i) window_put('-');
}

void monitor_put(uint8_t ch) {
  if (is_tnc_control(ch)) return;
  uint8_t* vram = text_vram();
  // Character bytes only: the second byte of each cell stays as it is.
  for (int offset = kMonitorStart; offset < kMonitorLast; offset += 2) vram[offset] = vram[offset + 2];
  vram[kMonitorLast] = ch;
}

// Pushes in as many zeros as the line has cells, pausing after each, so the text slides out to the
// left. This relies on is_tnc_control letting 0 through.
void monitor_clear() {
  for (int i = 0; i < kMonitorCells; ++i) {
    monitor_put(0);
    for (int d = 0; d < kMonitorPauseDelays; ++d) port_delay();
  }
}

void tx_indicator(uint8_t flag) { put_dollar_text(kIndicatorStart, flag == 0 ? kIndicatorOn : kIndicatorOff); }

// There is a single buffer, so a second save replaces the first. WindowCursor is not part of it.
void window_save() { std::memcpy(WindowSaveBuffer, text_vram() + kWindowStart, kWindowSaveBytes); }

void window_restore() { std::memcpy(text_vram() + kWindowStart, WindowSaveBuffer, kWindowSaveBytes); }

// Stops at a zero, a "$" or 50 cells, whichever comes first. Column and row are not checked
// against the screen.
void popup_text(const char* text, int16_t column, int16_t row) {
  uint8_t* vram = text_vram();
  int offset = row * kRowBytes + 2 * column;
  for (int written = 0; written < kPopupLimit; ++written, offset += 2) {
    const uint8_t ch = static_cast<uint8_t>(text[written]);
    if (ch == 0 || ch == '$') return;
    put_cell(vram, offset, ch);
  }
}

// Resets only the cursor and the saved copy; VRAM is left as it is.
void windows_reset() {
  window_home();
  std::memset(WindowSaveBuffer, 0, sizeof WindowSaveBuffer);
}
