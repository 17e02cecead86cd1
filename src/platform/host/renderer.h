// The bytes that bring a terminal from what it shows to what it should
// show: a grid of cells, each a glyph one or two columns wide with a style,
// and the cursor.
//
// Principles of operation:
// - The renderer keeps a model of the terminal (what it last sent) and the
//   wanted picture, set cell by cell.  frame() compares the two (in each
//   row only the columns set since the last frame) and returns
//   one string for one write(): nothing when nothing changed; otherwise only
//   the changed cells, the style changes where the style changes, the
//   cursor moves where the cells are not contiguous, and the cursor's own
//   place and visibility only when they change.  There is no reset at the
//   end of a frame: the terminal keeps the last style, and so does the model.
// - Rows that moved up together (a scrolling window) are scrolled on the
//   terminal with a scroll region, and only what differs then is drawn.
//   The region stays set between frames; release() gives the bytes that
//   leave the terminal as it was (whole-screen region, plain style, cursor).
// - Escape sequences come from the terminal's terminfo entry, as strings
//   given in Capabilities; a missing one falls back to what it can (no
//   scroll region: the rows are drawn).
// - The terminal's cursor is "unknown" after the last column of a row has
//   been written (terminals differ there), after a scroll and at the start;
//   the next cell is then reached by absolute positioning.
// - invalidate() forgets the model (after a resize or a clear), so the next
//   frame draws every cell.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/cell_grid.h"

namespace host {

struct Capabilities {
  std::function<std::string(int row, int column)> cup;
  std::function<std::string(int top, int bottom)> csr;  // empty: no scroll region
  std::function<std::string(int colour)> setaf;  // empty: no colours
  std::string op;     // the default colours again
  std::string ind;    // scroll up one line at the bottom of the region
  std::string sgr0, rev, blink, smul;
  std::string civis, cnorm;
  std::string cub1;   // one column left
  std::string cr;     // to column 0
  std::string el;     // clear to the end of the line
  std::string clear;  // clear the screen
  std::string sc, rc;  // save and restore the cursor's place and style
  std::string smcup, rmcup;  // enter and leave the alternate screen (a screen of its own)
  bool last_cell_safe = true;  // writing the bottom right cell does not scroll
  bool ascii = false;  // the terminal shows ASCII alone: other glyphs get stand-ins
  // ANSI (xterm-like) sequences, for tests.
  static Capabilities ansi();
};

class Renderer {
 public:
  Renderer(int rows, int columns, Capabilities caps);

  // The wanted picture, which stays as it is until set again.  A
  // two-column glyph covers the next cell too, which must then be set with
  // width 0.
  void set_cell(int row, int column, char32_t glyph, int width, Style style);
  void set_cursor(int row, int column, bool visible);
  // The bytes that make the terminal show the wanted picture; the model is
  // then that picture.
  std::string frame();
  void invalidate();
  std::string release() const;
  int rows() const { return rows_; }
  int columns() const { return columns_; }

 private:
  struct Cell {
    char32_t glyph = U' ';
    uint8_t width = 1;
    bool known = false;  // the model does not know what the terminal shows
    Style style;
    // A blank without reverse or underline looks the same in any colour.
    bool plain_blank() const { return glyph == U' ' && !style.reverse && !style.underline; }
    bool operator==(const Cell& other) const {
      if (known != other.known || width != other.width) return false;
      if (plain_blank() && other.plain_blank()) return true;
      return glyph == other.glyph && style == other.style;
    }
  };
  Cell& want(int row, int column) { return want_[row * columns_ + column]; }
  Cell& shown(int row, int column) { return shown_[row * columns_ + column]; }
  bool row_equal(const std::vector<Cell>& a, int row_a, const std::vector<Cell>& b, int row_b) const;
  bool row_changed(int row) const;
  void mark_row(int row);
  void unmark_row(int row);
  void scroll_region(std::string& out);
  int differences(int want_row, int shown_row) const;
  void draw_row(std::string& out, int row);
  void move_to(std::string& out, int row, int column);
  void set_style(std::string& out, const Style& style);
  void put(std::string& out, const Cell& cell);

  int rows_, columns_;
  Capabilities caps_;
  std::vector<Cell> want_, shown_;
  // Each row's columns (first to last) whose wanted cells may differ from
  // the shown, set since the last frame; none: first > last.  Outside them
  // the two are the same, but for a bottom right cell left undrawn.
  std::vector<int> dirty_first_, dirty_last_;
  // The terminal's cursor and style as the model has them.
  int at_row_ = -1, at_column_ = -1;  // -1: unknown
  bool style_known_ = false;
  Style style_;
  int cursor_row_ = 0, cursor_column_ = 0;
  bool cursor_visible_ = true;
  bool cursor_shown_known_ = false;
  bool shown_cursor_visible_ = true;
  bool cleared_ = false;
  int region_top_ = -1, region_bottom_ = -1;  // -1: unknown
};

}  // namespace host
