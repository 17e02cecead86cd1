/*
 * Turns a byte stream into characters, attributes and cursor moves on the text screen. write()
 * feeds one byte at a time to a state machine whose state outlasts the call, so a double-byte
 * character or an escape sequence may be split between calls. Text goes through put(), which wraps
 * and scrolls as it fills cells; a sequence gathers its numbers until a final byte hands them to
 * execute(). The cursor lives in the shared screen, not here, and is read afresh for each byte.
 */
#include "platform/pc98/console.h"

#include <algorithm>

#include "platform/charset/charset.h"

namespace pc98 {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kColourMask = kAttrBlue | kAttrRed | kAttrGreen;
// SGR 30..37: black, red, green, yellow, blue, magenta, cyan, white.
constexpr uint8_t kSgrColour[8] = {
    0, kAttrRed, kAttrGreen, kAttrRed | kAttrGreen, kAttrBlue, kAttrRed | kAttrBlue, kAttrGreen | kAttrBlue,
    kColourMask,
};

}  // namespace

Console::Console(TextScreen& screen) : screen_(screen) { reset(); }

void Console::reset() {
  state_ = State::kText;
  lead_ = 0;
  attribute_ = kAttrWhite;
  private_ = any_parameter_ = false;
  index_ = 0;
  // -1 marks a parameter that was not given, which parameter() replaces with the command's
  // default; a given 0 stays distinct.
  std::fill(std::begin(parameters_), std::end(parameters_), -1);
  // A restore without an earlier save thus goes to the top left corner in white.
  saved_row_ = saved_column_ = 0;
  saved_attribute_ = kAttrWhite;
}

void Console::write(uint8_t byte) {
  // The cursor is public state; keep every index below in range.
  screen_.cursor_row = std::clamp(screen_.cursor_row, 0, kTextRows - 1);
  screen_.cursor_column = std::clamp(screen_.cursor_column, 0, kTextColumns - 1);
  switch (state_) {
    case State::kText:
      text(byte);
      break;
    case State::kTrailByte:
      // Left before the byte is judged, because text() may itself enter a new state. A lead byte
      // without a valid trail is put alone in one cell, and the byte after it is handled afresh:
      // an ESC there still starts a sequence.
      state_ = State::kText;
      if (charset::sjis_trail(byte)) {
        put(lead_, byte);
      } else {
        put(lead_, 0);
        text(byte);
      }
      break;
    case State::kEscape:
      // A second ESC keeps waiting for the bracket; another byte is swallowed together with the
      // ESC.
      if (byte == '[') {
        state_ = State::kParameters;
        private_ = any_parameter_ = false;
        index_ = 0;
        std::fill(std::begin(parameters_), std::end(parameters_), -1);
      } else if (byte != kEsc) {
        state_ = State::kText;
      }
      break;
    case State::kParameters:
      parameter_byte(byte);
      break;
  }
}

void Console::text(uint8_t byte) {
  switch (byte) {
    case kEsc: state_ = State::kEscape; return;
    case 0x07: return;
    case 0x08:
      if (screen_.cursor_column > 0) --screen_.cursor_column;
      return;
    case 0x09:
      // Columns 0 to 7 go to 8, and 8 to 15 go to 16. A tab only moves the cursor; the cells it
      // passes keep their contents.
      screen_.cursor_column = (screen_.cursor_column / 8 + 1) * 8;
      if (screen_.cursor_column >= kTextColumns) {
        screen_.cursor_column = 0;
        line_feed();
      }
      return;
    case 0x0A: line_feed(); return;
    case 0x0D: screen_.cursor_column = 0; return;
    default: break;
  }
  if (charset::sjis_lead(byte)) {
    lead_ = byte;
    state_ = State::kTrailByte;
    return;
  }
  put(byte, 0);
}

// One character at the cursor: `second` is 0 for a single-byte code, else
// the trail byte of a double-byte one.
void Console::put(uint8_t first, uint8_t second) {
  // Some double-byte codes fill one cell only, so the width does not follow from the number of
  // bytes.
  const bool two_cells = second != 0 && !charset::sjis_one_cell(first, second);
  // A two-cell character is not split over two rows: in the last column it moves to the next row,
  // and the cell left behind stays as it was.
  if (two_cells && screen_.cursor_column == kTextColumns - 1) {
    screen_.cursor_column = 0;
    line_feed();
  }
  // Both cells of a wide character get the same two bytes and the same attribute.
  for (int i = 0; i < (two_cells ? 2 : 1); ++i) {
    uint8_t* cell = screen_.cell(screen_.cursor_row, screen_.cursor_column);
    cell[0] = first;
    cell[1] = second;
    screen_.attribute(screen_.cursor_row, screen_.cursor_column) = attribute_;
    advance();
  }
}

void Console::advance() {
  // The wrap comes at once after the last column is filled, not with the next character, so
  // filling the bottom right cell scrolls the screen.
  if (++screen_.cursor_column < kTextColumns) return;
  screen_.cursor_column = 0;
  line_feed();
}

void Console::line_feed() {
  // The console starts a new line on LF, so a binary stream's bare LF (as
  // standard output is after muting) still begins at the left edge.
  screen_.cursor_column = 0;
  if (screen_.cursor_row < kTextRows - 1) {
    ++screen_.cursor_row;
  } else {
    scroll_up();
  }
}

void Console::scroll_up() {
  // A cell has two bytes of text but one attribute, hence the two offsets. The ranges overlap,
  // which std::copy allows here because the destination starts before the source.
  std::copy(screen_.vram + 2 * kTextColumns, screen_.vram + kTextVramBytes, screen_.vram);
  std::copy(screen_.attributes + kTextColumns, screen_.attributes + kTextColumns * kTextRows, screen_.attributes);
  // The new bottom row takes the attribute in force, as other erased cells do.
  erase(kTextRows - 1, 0, kTextColumns - 1);
}

void Console::erase(int row, int from_column, int to_column) {
  for (int column = from_column; column <= to_column; ++column) {
    uint8_t* cell = screen_.cell(row, column);
    cell[0] = 0x20;
    cell[1] = 0;
    screen_.attribute(row, column) = attribute_;
  }
}

void Console::parameter_byte(uint8_t byte) {
  if (byte >= '0' && byte <= '9') {
    any_parameter_ = true;
    if (index_ < kMaxParameters) {
      int& value = parameters_[index_];
      // "12" goes from -1 to 1 to 12. Capping after each digit keeps a long run of digits from
      // overflowing.
      value = std::min((value < 0 ? 0 : value) * 10 + (byte - '0'), kMaxParameterValue);
    }
  } else if (byte == ';') {
    any_parameter_ = true;
    // In ";5" the first parameter stays omitted and the second is 5. The index stops at
    // kMaxParameters, where further digits are dropped.
    if (index_ < kMaxParameters) ++index_;
  } else if (byte == '>' && !private_ && !any_parameter_) {
    private_ = true;
  } else if (byte == kEsc) {
    // An ESC abandons the unfinished sequence and begins another.
    state_ = State::kEscape;
  } else if (byte >= 0x40 && byte <= 0x7E) {
    state_ = State::kText;
    execute(byte);
  } else {
    // Other bytes end the sequence without running it or being shown.
    state_ = State::kText;
  }
}

int Console::parameter(int index, int omitted) const {
  if (index >= kMaxParameters || parameters_[index] < 0) return omitted;
  return parameters_[index];
}

void Console::move_to(int row, int column) {
  screen_.cursor_row = std::clamp(row, 0, kTextRows - 1);
  screen_.cursor_column = std::clamp(column, 0, kTextColumns - 1);
}

void Console::execute(uint8_t final_byte) {
  // Copies, because move_to() changes the cursor they are taken from.
  const int row = screen_.cursor_row, column = screen_.cursor_column;
  if (private_) {
    if ((final_byte == 'h' || final_byte == 'l') && parameter(0, 0) == 5) {
      // The sense is inverted: >5h hides the cursor and >5l shows it.
      screen_.cursor_visible = final_byte == 'l';
    }
    return;  // >1h / >1l and the other modes: accepted, nothing to draw
  }
  // For the four cursor moves, an omitted count and a count of 0 both mean 1.
  const int count = std::max(parameter(0, 1), 1);
  switch (final_byte) {
    case 'H':
    case 'f':
      // Positions count from 1 in the sequence and from 0 on the screen: "5;10" goes to row 4,
      // column 9. Omitted or 0 means the first, and move_to() clamps what is too large.
      move_to(std::max(parameter(0, 1), 1) - 1, std::max(parameter(1, 1), 1) - 1);
      screen_.claimed = true;
      break;
    case 'J':
      switch (parameter(0, 0)) {
        case 0:
          // The cursor's own cell is erased both here and in case 1, and the cursor stays where it
          // is; only case 2 moves it home.
          erase(row, column, kTextColumns - 1);
          for (int r = row + 1; r < kTextRows; ++r) erase(r, 0, kTextColumns - 1);
          break;
        case 1:
          for (int r = 0; r < row; ++r) erase(r, 0, kTextColumns - 1);
          erase(row, 0, column);
          break;
        case 2:
          for (int r = 0; r < kTextRows; ++r) erase(r, 0, kTextColumns - 1);
          move_to(0, 0);
          screen_.claimed = true;
          break;
        default: break;
      }
      break;
    case 'K':
      switch (parameter(0, 0)) {
        case 0: erase(row, column, kTextColumns - 1); break;
        case 1: erase(row, 0, column); break;
        case 2: erase(row, 0, kTextColumns - 1); break;
        default: break;
      }
      break;
    case 'A': move_to(row - count, column); break;
    case 'B': move_to(row + count, column); break;
    case 'C': move_to(row, column + count); break;
    case 'D': move_to(row, column - count); break;
    case 's':
      // There is one slot, so a second save replaces the first.
      saved_row_ = row;
      saved_column_ = column;
      saved_attribute_ = attribute_;
      break;
    case 'u':
      move_to(saved_row_, saved_column_);
      attribute_ = saved_attribute_;
      break;
    case 'm': select_graphic_rendition(); break;
    default: break;
  }
}

void Console::select_graphic_rendition() {
  // Starts from white, not from attribute_, so each sequence replaces the last one whole:
  // underline set by "4" is gone after a later "31".
  uint8_t attribute = kAttrWhite;
  // A sequence without parameters leaves the count at 0 and so gives plain white. "4;31" has
  // index_ 1 and a count of 2; the limit is for an index_ that has reached kMaxParameters.
  const int count = any_parameter_ ? std::min(index_ + 1, kMaxParameters) : 0;
  for (int i = 0; i < count; ++i) {
    const int p = parameter(i, 0);
    if (p == 0) {
      // A 0 keeps a colour set earlier in the same sequence: "31;4;0" ends red without the
      // underline.
      attribute = (attribute & kColourMask) | kAttrVisible;
    } else if (p == 4) {
      attribute |= kAttrUnderline;
    } else if (p == 5) {
      attribute |= kAttrBlink;
    } else if (p == 7) {
      attribute |= kAttrReverse;
    } else if (p == 8) {
      attribute &= ~kAttrVisible;
    } else if (p >= 30 && p <= 37) {
      // Only the colour bits change, so underline, blink and reverse combine with a colour in
      // either order.
      attribute = (attribute & ~kColourMask) | kSgrColour[p - 30];
    }
  }
  attribute_ = attribute;
}

}  // namespace pc98
