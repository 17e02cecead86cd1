#include "platform/pc98/screen_grid.h"

#include <cstring>

#include "platform/charset/charset.h"
#include "platform/pc98/screen_snapshot.h"

namespace pc98 {
namespace {

host::GridCell styled(uint8_t attribute) {
  host::GridCell cell;
  cell.style.colour = static_cast<uint8_t>(attribute_colour(attribute));
  cell.style.reverse = attribute & kAttrReverse;
  cell.style.blink = attribute & kAttrBlink;
  cell.style.underline = attribute & kAttrUnderline;
  cell.visible = attribute & kAttrVisible;
  return cell;
}

}  // namespace

const host::CellGrid& ScreenGrid::refresh(const TextScreen& screen) {
  constexpr int kRowBytes = 2 * kTextColumns;
  for (int row = 0; row < kTextRows; ++row) {
    if (valid_ && std::memcmp(seen_vram_ + row * kRowBytes, screen.vram + row * kRowBytes, kRowBytes) == 0 &&
        std::memcmp(seen_attributes_ + row * kTextColumns, screen.attributes + row * kTextColumns, kTextColumns) ==
            0) {
      continue;
    }
    std::memcpy(seen_vram_ + row * kRowBytes, screen.vram + row * kRowBytes, kRowBytes);
    std::memcpy(seen_attributes_ + row * kTextColumns, screen.attributes + row * kTextColumns, kTextColumns);
    convert_row(screen, row);
  }
  valid_ = true;
  grid_.cursor_row = screen.cursor_row;
  grid_.cursor_column = screen.cursor_column;
  grid_.cursor_visible = screen.cursor_visible;
  grid_.claimed = screen.claimed;
  return grid_;
}

void ScreenGrid::convert_row(const TextScreen& screen, int row) {
  ++grid_.row_changes[row];
  for (int column = 0; column < kTextColumns; ++column) {
    host::GridCell& out = grid_.at(row, column);
    out = styled(screen.attribute(row, column));
    const uint8_t* cell = screen.cell(row, column);
    if (cell[1] == 0) {
      out.glyph = charset::ank_glyph(cell[0]);
    } else if (charset::sjis_one_cell(cell[0], cell[1])) {
      out.glyph = charset::sjis_glyph(cell[0], cell[1]);
    } else if (const uint8_t* next = column + 1 < kTextColumns ? screen.cell(row, column + 1) : nullptr;
               next != nullptr && next[0] == cell[0] && next[1] == cell[1]) {
      out.glyph = charset::sjis_glyph(cell[0], cell[1]);
      out.width = 2;
      ++column;
      grid_.at(row, column) = styled(screen.attribute(row, column));
      grid_.at(row, column).width = 0;
    }
  }
}

}  // namespace pc98
