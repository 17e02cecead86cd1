// The PC-9801 MS-DOS console: what standard output does to the text screen.
// Bytes arrive one at a time; the interpreter is a state machine.
//
// Sequences (ESC = 1Bh; r, c, n decimal, omitted or 0 taken as 1):
//   ESC[r;cH  ESC[r;cf  cursor to row r, column c (1-based, clipped); no
//                       parameters: home
//   ESC[2J              clear the screen to blanks (20h) in the attribute in
//                       force, cursor home; ESC[0J / ESC[1J clear from / up to
//                       the cursor
//   ESC[0K ESC[1K ESC[2K  erase to end of line / from line start / whole line
//   ESC[nA ESC[nB ESC[nC ESC[nD  cursor up, down, right, left (clipped)
//   ESC[s  ESC[u        save / restore cursor and attribute
//   ESC[>5h  ESC[>5l    hide / show the cursor
//   ESC[>1h  ESC[>1l    function-key row off / on (accepted; nothing drawn)
//   ESC[...m            attribute: starts from white visible, then applies
//                       30..37 colour, 4 underline, 5 blink, 7 reverse,
//                       8 secret, 0 normal (keeps the colour given before it
//                       in the same sequence), 1 ignored
// The first ESC[2J or cursor positioning sets the screen's `claimed` flag.
// A byte that fits no sequence ends it and is dropped (ESC starts afresh).
//
// Control codes: 07h bell (nothing), 08h left, 09h to the next multiple of
// 8, 0Ah down (scrolling at the bottom; the column stays), 0Dh column 1;
// other codes below 20h are stored and shown as glyphs.
//
// Text: 81h..9Fh and E0h..FCh are Shift-JIS lead bytes.  A double-byte
// character fills two cells, both holding lead and trail (one cell for NEC
// rows 9..11), and moves to the next line first if it would straddle the
// right edge.  A lead byte followed by a non-trail byte is stored as a
// single-byte code and the byte is taken afresh.  Writing the last column
// moves the cursor to the start of the next line at once.
#pragma once
#include <cstdint>

#include "platform/pc98/text_screen.h"

namespace pc98 {

class Console {
 public:
  static constexpr int kMaxParameters = 8;
  static constexpr int kMaxParameterValue = 9999;

  explicit Console(TextScreen& screen);
  // Back to plain text, white visible, saved cursor home.  The screen's own
  // contents are the screen's to reset.
  void reset();
  void write(uint8_t byte);
  uint8_t attribute() const { return attribute_; }

 private:
  enum class State : uint8_t { kText, kTrailByte, kEscape, kParameters };

  void text(uint8_t byte);
  void put(uint8_t first, uint8_t second);
  void advance();
  void line_feed();
  void scroll_up();
  void erase(int row, int from_column, int to_column);
  void parameter_byte(uint8_t byte);
  void execute(uint8_t final_byte);
  void select_graphic_rendition();
  void move_to(int row, int column);
  int parameter(int index, int omitted) const;

  TextScreen& screen_;
  State state_ = State::kText;
  uint8_t lead_ = 0;
  uint8_t attribute_ = kAttrWhite;
  bool private_ = false;  // ESC[> ...
  bool any_parameter_ = false;
  int index_ = 0;  // the parameter being read; kMaxParameters when past the array
  int parameters_[kMaxParameters];  // -1: omitted
  int saved_row_ = 0, saved_column_ = 0;
  uint8_t saved_attribute_ = kAttrWhite;
};

}  // namespace pc98
