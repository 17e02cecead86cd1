// The text screen's memory: the character plane (as text VRAM at A000h) and
// the attribute plane, with the console cursor.  The console (console.h)
// writes both planes; the program writes the character plane directly.
//
// Attribute byte of a cell, as the PC-9801 hardware has it:
//   bit 0 visible (0: secret)   bit 1 blink   bit 2 reverse   bit 3 underline
//   bit 4 vertical line         bits 5..7 colour: bit 5 blue, 6 red, 7 green
#pragma once
#include <cstdint>
#include <cstring>

#include "platform/vram.h"

namespace pc98 {

constexpr uint8_t kAttrVisible = 0x01;
constexpr uint8_t kAttrBlink = 0x02;
constexpr uint8_t kAttrReverse = 0x04;
constexpr uint8_t kAttrUnderline = 0x08;
constexpr uint8_t kAttrVerticalLine = 0x10;
constexpr uint8_t kAttrBlue = 0x20;
constexpr uint8_t kAttrRed = 0x40;
constexpr uint8_t kAttrGreen = 0x80;
constexpr uint8_t kAttrWhite = kAttrBlue | kAttrRed | kAttrGreen | kAttrVisible;

struct TextScreen {
  uint8_t vram[kTextVramBytes];
  uint8_t attributes[kTextColumns * kTextRows];
  int cursor_row = 0;  // 0-based
  int cursor_column = 0;
  bool cursor_visible = true;
  // Set by the console at the first screen clear or cursor positioning: from
  // then on the screen is a full-screen display, before that plain text.
  bool claimed = false;

  void reset() {
    std::memset(vram, 0, sizeof vram);
    std::memset(attributes, kAttrWhite, sizeof attributes);
    cursor_row = cursor_column = 0;
    cursor_visible = true;
    claimed = false;
  }
  uint8_t* cell(int row, int column) { return &vram[row * 160 + column * 2]; }
  const uint8_t* cell(int row, int column) const { return &vram[row * 160 + column * 2]; }
  uint8_t& attribute(int row, int column) { return attributes[row * kTextColumns + column]; }
  uint8_t attribute(int row, int column) const { return attributes[row * kTextColumns + column]; }
};

}  // namespace pc98
