/*
 * Keeps a host cell grid in step with the text screen by comparing its memory with a copy from the
 * previous refresh. refresh() walks the rows from top to bottom and skips a row, takes it over
 * from the row below through move_up(), or has convert() redo the span that differs. Both helpers
 * record the columns they touched, and refresh() then updates the copy and the row's change
 * counter. The walk must go downwards, since move_up() relies on the next row's copy and cells
 * still being those of the last refresh.
 */
#include "platform/pc98/screen_grid.h"

#include <algorithm>
#include <cstring>

#include "platform/charset/charset.h"
#include "platform/pc98/screen_snapshot.h"

namespace pc98 {
namespace {

constexpr int kRowBytes = 2 * kTextColumns;

// Each attribute byte as a cell's style and visibility, and each
// single-byte code as its glyph: a cell is converted by two look-ups.
struct Tables {
  host::GridCell styled[256];
  char32_t ank[256];

  Tables() {
    for (int i = 0; i < 256; ++i) {
      const auto byte = static_cast<uint8_t>(i);
      host::GridCell& cell = styled[i];
      cell.style.colour = static_cast<uint8_t>(attribute_colour(byte));
      cell.style.reverse = byte & kAttrReverse;
      cell.style.blink = byte & kAttrBlink;
      cell.style.underline = byte & kAttrUnderline;
      cell.visible = byte & kAttrVisible;
      ank[i] = charset::ank_glyph(byte);
    }
  }
};

const Tables& tables() {
  static const Tables kTables;
  return kTables;
}

bool same_row(const uint8_t* vram_a, const uint8_t* attributes_a, const uint8_t* vram_b, const uint8_t* attributes_b) {
  return std::memcmp(vram_a, vram_b, kRowBytes) == 0 && std::memcmp(attributes_a, attributes_b, kTextColumns) == 0;
}

}  // namespace

const host::CellGrid& ScreenGrid::refresh(const TextScreen& screen) {
  for (int row = 0; row < kTextRows; ++row) {
    const uint8_t* vram = screen.vram + row * kRowBytes;
    const uint8_t* attributes = screen.attributes + row * kTextColumns;
    uint8_t* seen_vram = seen_vram_ + row * kRowBytes;
    uint8_t* seen_attributes = seen_attributes_ + row * kTextColumns;
    // The copies hold nothing defined until the first refresh has filled them, so valid_ must be
    // tested before any comparison.
    if (!valid_) {
      convert(screen, row, 0, kTextColumns - 1);
    } else if (same_row(vram, attributes, seen_vram, seen_attributes)) {
      continue;
    } else if (row + 1 < kTextRows &&
               same_row(vram, attributes, seen_vram + kRowBytes, seen_attributes + kTextColumns)) {
      move_up(row);
    } else {
      auto differs = [&](int column) {
        return seen_vram[2 * column] != vram[2 * column] || seen_vram[2 * column + 1] != vram[2 * column + 1] ||
               seen_attributes[column] != attributes[column];
      };
      // same_row() has just found a difference, so both searches stop inside the row.
      int first = 0, last = kTextColumns - 1;
      while (!differs(first)) ++first;
      while (!differs(last)) --last;
      convert(screen, row, first, last);
    }
    std::memcpy(seen_vram, vram, kRowBytes);
    std::memcpy(seen_attributes, attributes, kTextColumns);
    ++grid_.row_changes[row];
  }
  valid_ = true;
  // The cursor and claimed are copied on every refresh and do not count in row_changes, so a
  // cursor move alone leaves the counters as they were.
  grid_.cursor_row = screen.cursor_row;
  grid_.cursor_column = screen.cursor_column;
  grid_.cursor_visible = screen.cursor_visible;
  grid_.claimed = screen.claimed;
  return grid_;
}

void ScreenGrid::convert(const TextScreen& screen, int row, int first, int last) {
  const Tables& t = tables();
  // A cell that changed may make or break a pair with the cell before it.
  int column = first > 0 && grid_.at(row, first - 1).width != 0 ? first - 1 : first;
  grid_.changed_first[row] = static_cast<uint8_t>(column);
  // The work can run past last. Four cells of one double-byte code form the pairs 0-1 and 2-3;
  // when cell 0 becomes a single-byte code, cell 1 pairs with cell 2, cell 3 is left as a blank,
  // and the loop stops at cell 4.
  for (; column < kTextColumns; ++column) {
    // Past the change, the first cell that starts afresh where it did
    // before (not the second half of a pair) begins what is as it was.
    if (column > last && grid_.at(row, column).width != 0) break;
    host::GridCell& out = grid_.at(row, column);
    out = t.styled[screen.attribute(row, column)];
    const uint8_t* cell = screen.cell(row, column);
    if (cell[1] == 0) {
      out.glyph = t.ank[cell[0]];
    } else if (charset::sjis_one_cell(cell[0], cell[1])) {
      out.glyph = charset::sjis_glyph(cell[0], cell[1]);
    } else if (const uint8_t* next = column + 1 < kTextColumns ? screen.cell(row, column + 1) : nullptr;
               next != nullptr && next[0] == cell[0] && next[1] == cell[1]) {
      out.glyph = charset::sjis_glyph(cell[0], cell[1]);
      out.width = 2;
      ++column;
      grid_.at(row, column) = t.styled[screen.attribute(row, column)];
      grid_.at(row, column).width = 0;
    }
  }
  grid_.changed_last[row] = static_cast<uint8_t>(column - 1);
}

void ScreenGrid::move_up(int row) {
  host::GridCell* to = &grid_.at(row, 0);
  const host::GridCell* from = &grid_.at(row + 1, 0);
  int first = 0, last = kTextColumns - 1;
  while (first <= last && to[first] == from[first]) ++first;
  while (last >= first && to[last] == from[last]) --last;
  // Pairs whole.
  if (first <= last && from[first].width == 0) --first;
  if (first <= last && from[last].width == 2 && last + 1 < kTextColumns) ++last;
  // None: the memory changed where the glyphs do not show it.
  grid_.changed_first[row] = static_cast<uint8_t>(first);
  // When no cell differs, first is 80 and last is 79, an empty range; refresh() still raises the
  // row's counter.
  grid_.changed_last[row] = static_cast<uint8_t>(last);
  std::copy(from, from + kTextColumns, to);
}

}  // namespace pc98
