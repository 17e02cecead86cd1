// What a display shows: the 80 x 25 cells of a screen as Unicode glyphs,
// each with its width and style, and the cursor.  The machine fills it from
// its own screen memory; the host draws it without knowing that memory.
#pragma once
#include <cstdint>

#include "platform/vram.h"

namespace host {

// Colour 7 (white) on black is the terminal's own default colours, so the
// screen reads on any terminal and blanks are the terminal's own blanks.
struct Style {
  uint8_t colour = 7;  // 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white
  bool reverse = false, blink = false, underline = false;
  bool operator==(const Style&) const = default;
};

struct GridCell {
  char32_t glyph = U' ';
  // 1; or 2 for a glyph that covers the next cell too, which then has
  // width 0 (its glyph unused, its style and visibility its own).
  uint8_t width = 1;
  Style style;
  bool visible = true;  // false: secret, shown as a plain blank
  bool operator==(const GridCell&) const = default;
};

struct CellGrid {
  static constexpr int kRows = kTextRows;
  static constexpr int kColumns = kTextColumns;

  GridCell cells[kRows * kColumns];
  // Counts up whenever a row's cells are set again: a display compares
  // counts, not cells, to find the rows it has not drawn.
  uint32_t row_changes[kRows] = {};
  // The columns (first to last) the row's latest change set: a display
  // that drew the row as it was just before that change need set no others.
  uint8_t changed_first[kRows] = {};
  uint8_t changed_last[kRows] = {};
  int cursor_row = 0;  // 0-based
  int cursor_column = 0;
  bool cursor_visible = true;
  // Whether the program has taken the screen for a full-screen display;
  // before that its console output is plain text (Display::plain_output).
  bool claimed = false;

  GridCell& at(int row, int column) { return cells[row * kColumns + column]; }
  const GridCell& at(int row, int column) const { return cells[row * kColumns + column]; }
};

}  // namespace host
