#include "platform/host/renderer.h"

#include <algorithm>

#include "platform/charset/charset.h"

namespace host {
namespace {

bool plain_blank(char32_t glyph, const Style& style) { return glyph == U' ' && !style.reverse && !style.underline; }

}  // namespace

// Each string constructed in place: assigned, GCC's optimiser takes the
// one-character ones for overlapping copies (-Wrestrict).
Capabilities Capabilities::ansi() {
  return Capabilities{
      .cup = [](int row, int column) { return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H"; },
      .csr = [](int top, int bottom) { return "\x1b[" + std::to_string(top + 1) + ";" + std::to_string(bottom + 1) + "r"; },
      .setaf = [](int colour) { return "\x1b[3" + std::to_string(colour) + "m"; },
      .op = "\x1b[39;49m",
      .ind = "\n",
      .sgr0 = "\x1b[m",
      .rev = "\x1b[7m",
      .blink = "\x1b[5m",
      .smul = "\x1b[4m",
      .civis = "\x1b[?25l",
      .cnorm = "\x1b[?25h",
      .cub1 = "\b",
      .cr = "\r",
      .el = "\x1b[K",
      .clear = "\x1b[H\x1b[2J",
      .sc = "\x1b" "7",
      .rc = "\x1b" "8",
      .smcup = "\x1b[?1049h",
      .rmcup = "\x1b[?1049l",
  };
}

Renderer::Renderer(int rows, int columns, Capabilities caps)
    : rows_(rows),
      columns_(columns),
      caps_(std::move(caps)),
      want_(static_cast<size_t>(rows * columns)),
      shown_(static_cast<size_t>(rows * columns)),
      dirty_first_(static_cast<size_t>(rows)),
      dirty_last_(static_cast<size_t>(rows)) {
  for (Cell& cell : want_) cell.known = true;
  invalidate();
}

void Renderer::invalidate() {
  for (Cell& cell : shown_) cell = Cell{};
  for (int row = 0; row < rows_; ++row) mark_row(row);
  at_row_ = at_column_ = -1;
  style_known_ = false;
  cursor_shown_known_ = false;
  cleared_ = false;
  region_top_ = region_bottom_ = -1;
}

std::string Renderer::release() const {
  std::string out = caps_.sgr0;
  if (caps_.csr) out += caps_.csr(0, rows_ - 1);
  return out + caps_.cnorm;
}

void Renderer::set_cell(int row, int column, char32_t glyph, int width, Style style) {
  if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return;
  Cell cell;
  cell.glyph = glyph;
  cell.width = static_cast<uint8_t>(width);
  cell.known = true;
  cell.style = style;
  Cell& wanted = want(row, column);
  if (wanted == cell && wanted.glyph == cell.glyph && wanted.style == cell.style) return;
  wanted = cell;
  dirty_first_[row] = std::min(dirty_first_[row], column);
  dirty_last_[row] = std::max(dirty_last_[row], column);
}

void Renderer::set_cursor(int row, int column, bool visible) {
  cursor_row_ = row < 0 || row >= rows_ ? 0 : row;
  cursor_column_ = column < 0 || column >= columns_ ? 0 : column;
  cursor_visible_ = visible;
}

bool Renderer::row_equal(const std::vector<Cell>& a, int row_a, const std::vector<Cell>& b, int row_b) const {
  for (int column = 0; column < columns_; ++column)
    if (!(a[row_a * columns_ + column] == b[row_b * columns_ + column])) return false;
  return true;
}

bool Renderer::row_changed(int row) const {
  if (dirty_first_[row] > dirty_last_[row]) return false;
  for (int column = dirty_first_[row]; column <= dirty_last_[row]; ++column)
    if (!(want_[row * columns_ + column] == shown_[row * columns_ + column])) return true;
  const int corner = (rows_ - 1) * columns_ + columns_ - 1;
  return row == rows_ - 1 && !caps_.last_cell_safe && !(want_[corner] == shown_[corner]);
}

void Renderer::mark_row(int row) {
  dirty_first_[row] = 0;
  dirty_last_[row] = columns_ - 1;
}

void Renderer::unmark_row(int row) {
  dirty_first_[row] = columns_;
  dirty_last_[row] = -1;
}

void Renderer::move_to(std::string& out, int row, int column) {
  if (at_row_ == row && at_column_ == column) return;
  if (at_row_ == row && at_column_ == column + 1 && !caps_.cub1.empty()) {
    out += caps_.cub1;
  } else if (at_row_ == row && column == 0 && !caps_.cr.empty()) {
    out += caps_.cr;
  } else {
    out += caps_.cup(row, column);
  }
  at_row_ = row;
  at_column_ = column;
}

void Renderer::set_style(std::string& out, const Style& style) {
  if (style_known_ && style == style_) return;
  const bool colour_back = style_known_ && style.colour == 7 && style_.colour != 7;
  const bool off = !style_known_ || (style_.reverse && !style.reverse) || (style_.blink && !style.blink) ||
                   (style_.underline && !style.underline) || (colour_back && caps_.op.empty());
  if (off) out += caps_.sgr0;
  if (caps_.setaf && style.colour != 7 && (off || style.colour != style_.colour)) out += caps_.setaf(style.colour);
  if (colour_back && !off) out += caps_.op;
  if (style.reverse && (off || !style_.reverse)) out += caps_.rev;
  if (style.blink && (off || !style_.blink)) out += caps_.blink;
  if (style.underline && (off || !style_.underline)) out += caps_.smul;
  style_ = style;
  style_known_ = true;
}

void Renderer::put(std::string& out, const Cell& cell) {
  // A blank takes whatever colour is in force.
  if (!(style_known_ && plain_blank(cell.glyph, cell.style) && plain_blank(U' ', style_))) set_style(out, cell.style);
  if (caps_.ascii && cell.glyph >= 0x80) {
    const char stand_in = charset::ascii_stand_in(cell.glyph);
    out += stand_in;
    if (cell.width == 2) out += stand_in == '?' ? '?' : ' ';  // the glyph's second column
  } else {
    charset::append_utf8(out, cell.glyph);
  }
  at_column_ += cell.width;
  // At the right margin terminals differ: the next move is absolute.
  if (at_column_ >= columns_) at_row_ = at_column_ = -1;
}

int Renderer::differences(int want_row, int shown_row) const {
  int count = 0;
  for (int column = 0; column < columns_; ++column)
    if (!(want_[want_row * columns_ + column] == shown_[shown_row * columns_ + column])) ++count;
  return count;
}

void Renderer::scroll_region(std::string& out) {
  if (!caps_.csr || caps_.ind.empty() || rows_ < 4) return;
  int changed = 0;
  for (int row = 0; row < rows_ && changed < 3; ++row) changed += row_changed(row);
  if (changed < 3) return;
  // The longest block of wanted rows that the terminal shows one or two rows
  // lower: a window that scrolled.
  int best_top = 0, best_length = 0, best_shift = 0;
  for (int shift = 1; shift <= 2; ++shift) {
    int length = 0;
    for (int row = 0; row + shift < rows_; ++row) {
      const bool moved = row_equal(want_, row, shown_, row + shift) && !row_equal(want_, row, shown_, row);
      length = moved ? length + 1 : 0;
      if (length > best_length) {
        best_length = length;
        best_top = row - length + 1;
        best_shift = shift;
      }
    }
  }
  // Worth it only when it spares drawing a few rows.
  if (best_length < 3) return;
  // The row below the block often moved too, with a few cells changed (the
  // line that was being written, its cursor mark gone).
  int last = best_top + best_length - 1;
  bool touch_up = false;
  if (last + 1 + best_shift < rows_) {
    const int moved = differences(last + 1, last + 1 + best_shift);
    const bool below_changes = !row_equal(want_, last + 1 + best_shift, shown_, last + 1 + best_shift);
    touch_up = moved <= 8 && moved < differences(last + 1, last + 1) && below_changes;
    if (touch_up) ++last;
  }
  const int top = best_top, bottom = last + best_shift;
  if (touch_up && region_top_ == top && region_bottom_ == bottom) {
    // Its few changed cells are drawn before it moves, where the cursor
    // usually is already (the cursor mark just written).
    for (int column = 0; column < columns_; ++column) {
      const Cell& cell = want(last, column);
      if (cell == shown(bottom, column) || cell.width != 1) continue;
      move_to(out, bottom, column);
      put(out, cell);
      shown(bottom, column) = cell;
    }
  }
  if (region_top_ != top || region_bottom_ != bottom) {
    out += caps_.csr(top, bottom);
    region_top_ = top;
    region_bottom_ = bottom;
    at_row_ = at_column_ = -1;  // setting a region sends the cursor home
  }
  // Scrolled-in lines are blank in the background in force: the default.
  if (style_known_ && style_.reverse) set_style(out, Style{});
  move_to(out, bottom, at_row_ == bottom && at_column_ >= 0 ? at_column_ : 0);
  for (int i = 0; i < best_shift; ++i) out += caps_.ind;
  for (int row = top; row <= bottom - best_shift; ++row)
    for (int column = 0; column < columns_; ++column) shown(row, column) = shown(row + best_shift, column);
  for (int row = top; row <= bottom; ++row) mark_row(row);
  Cell blank;
  blank.known = true;
  for (int row = bottom - best_shift + 1; row <= bottom; ++row)
    for (int column = 0; column < columns_; ++column) shown(row, column) = blank;
}

void Renderer::draw_row(std::string& out, int row) {
  const bool last_row = row == rows_ - 1;
  for (int column = dirty_first_[row]; column <= dirty_last_[row];) {
    if (want(row, column) == shown(row, column)) {
      ++column;
      continue;
    }
    if (want(row, column).width == 0 && column > 0) --column;  // from the glyph that covers it
    // The rest of the row blank: cleared in one go where the terminal
    // clears with the blank's background.
    if (!caps_.el.empty()) {
      bool blank = true;
      int changed = 0;
      for (int c = column; c < columns_ && blank; ++c) {
        blank = plain_blank(want(row, c).glyph, want(row, c).style);
        changed += !(want(row, c) == shown(row, c));
      }
      if (blank && changed > 3) {
        move_to(out, row, column);
        if (!style_known_ || style_.reverse || style_.underline) set_style(out, Style{});
        out += caps_.el;
        for (int c = column; c < columns_; ++c) shown(row, c) = want(row, c);
        break;
      }
    }
    if (last_row && column == columns_ - 1 && !caps_.last_cell_safe) break;
    // A short gap of unchanged cells costs less written again than a jump.
    if (at_row_ == row && at_column_ >= 0 && at_column_ < column && column - at_column_ <= 3) {
      bool plain = true;
      for (int c = at_column_; c < column && plain; ++c) plain = shown(row, c).known && shown(row, c).width == 1;
      while (plain && at_column_ < column) put(out, shown(row, at_column_));
    }
    move_to(out, row, column);
    const Cell& cell = want(row, column);
    put(out, cell);
    shown(row, column) = cell;
    if (cell.width == 2 && column + 1 < columns_) shown(row, column + 1) = want(row, column + 1);
    column += cell.width == 2 ? 2 : 1;
  }
}

std::string Renderer::frame() {
  std::string out;
  if (!cleared_ && !caps_.clear.empty()) {
    // A fresh start: the terminal may show anything, beyond our rows too.
    out += caps_.sgr0 + caps_.clear;
    style_ = Style{};
    style_known_ = true;
    at_row_ = at_column_ = -1;
    cleared_ = true;
    // Cleared: blank in the default colours.
    Cell blank;
    blank.known = true;
    for (Cell& cell : shown_) cell = blank;
  }
  scroll_region(out);
  // A change elsewhere (the title clock) while the row being written
  // changes too: go there and come back with the terminal's own saved
  // place and style, cheaper than two jumps and a style change.
  const int home = at_row_;
  bool elsewhere = false;
  for (int row = 0; row < rows_ && home >= 0 && !elsewhere; ++row)
    elsewhere = row != home && row_changed(row);
  const bool excursion = elsewhere && style_known_ && !caps_.sc.empty() && !caps_.rc.empty() &&
                         row_changed(home);
  if (excursion) {
    const int column = at_column_;
    const Style style = style_;
    out += caps_.sc;
    for (int row = 0; row < rows_; ++row) {
      if (row == home) continue;
      if (row_changed(row)) draw_row(out, row);
      unmark_row(row);
    }
    out += caps_.rc;
    at_row_ = home;
    at_column_ = column;
    style_ = style;
  }
  for (int row = 0; row < rows_; ++row) {
    if (row_changed(row)) draw_row(out, row);
    unmark_row(row);
  }
  if (!cursor_shown_known_ || cursor_visible_ != shown_cursor_visible_) {
    out += cursor_visible_ ? caps_.cnorm : caps_.civis;
    shown_cursor_visible_ = cursor_visible_;
  }
  if (cursor_visible_) move_to(out, cursor_row_, cursor_column_);
  cursor_shown_known_ = true;
  return out;
}

}  // namespace host
