/*
 * Turns the text screen into plain strings, one for the characters and one for the attributes, by
 * walking the cells row by row. A double-byte pair adds one glyph to the text but two codes to the
 * attributes, so the columns of the two strings match only up to a row's first pair.
 */
#include "platform/pc98/screen_snapshot.h"

#include "platform/charset/charset.h"

namespace pc98 {

int attribute_colour(uint8_t attribute) {
  return ((attribute & kAttrRed) ? 1 : 0) | ((attribute & kAttrGreen) ? 2 : 0) | ((attribute & kAttrBlue) ? 4 : 0);
}

char attribute_code(uint8_t attribute) {
  static constexpr char kCodes[8][9] = {
      "krgybmcw", "KRGYBMCW", "01234567", ")!@#$%^&", "adefhijl", "ADEFHIJL", "nopqstuv", "NOPQSTUV",
  };
  if (!(attribute & kAttrVisible)) return '.';
  // The group picks the row of kCodes, so the order of those rows must follow these weights: 45h
  // (visible, reverse, red) gives group 1 and colour 1, which is 'R'.
  const int group = ((attribute & kAttrReverse) ? 1 : 0) | ((attribute & kAttrBlink) ? 2 : 0) |
                    ((attribute & kAttrUnderline) ? 4 : 0);
  return kCodes[group][attribute_colour(attribute)];
}

// Visibility is not looked at: a secret cell's character appears here too.
std::string snapshot_text(const TextScreen& screen) {
  std::string text;
  text.reserve(kTextRows * (kTextColumns * 3 + 1));
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      const uint8_t* cell = screen.cell(row, column);
      if (cell[1] == 0) {
        charset::append_utf8(text, cell[0] == 0x20 ? U' ' : charset::ank_glyph(cell[0]));
      } else if (charset::sjis_one_cell(cell[0], cell[1])) {
        charset::append_utf8(text, charset::sjis_glyph(cell[0], cell[1]));
      } else if (column + 1 < kTextColumns && screen.cell(row, column + 1)[0] == cell[0] &&
                 screen.cell(row, column + 1)[1] == cell[1]) {
        charset::append_utf8(text, charset::sjis_glyph(cell[0], cell[1]));
        ++column;
      } else {
        text += ' ';
      }
    }
    text += '\n';
  }
  return text;
}

std::string snapshot_attributes(const TextScreen& screen) {
  std::string text;
  text.reserve(kTextRows * (kTextColumns + 1));
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) text += attribute_code(screen.attribute(row, column));
    text += '\n';
  }
  return text;
}

}  // namespace pc98
