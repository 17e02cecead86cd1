// The text screen as the host's displays take it (host/cell_grid.h): each
// cell's code as a Unicode glyph one cell wide, or a double-byte character
// stored in two neighbouring cells as one glyph two cells wide; the
// attribute as a style.  Half of a double-byte pair without its other half
// is a blank.  Only the cells whose memory changed since the last refresh
// are converted again (with the pair they may now make or break); a row
// that holds what the row below it held, as when a window scrolls, takes
// that row's cells as they were.
#pragma once
#include <cstdint>

#include "platform/host/cell_grid.h"
#include "platform/pc98/text_screen.h"

namespace pc98 {

class ScreenGrid {
 public:
  const host::CellGrid& refresh(const TextScreen& screen);

 private:
  void convert(const TextScreen& screen, int row, int first, int last);
  void move_up(int row);

  host::CellGrid grid_;
  bool valid_ = false;
  uint8_t seen_vram_[kTextVramBytes];
  uint8_t seen_attributes_[kTextColumns * kTextRows];
};

}  // namespace pc98
