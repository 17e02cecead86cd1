// The character plane of text VRAM at A000h: 80 x 25 cells of two bytes.
// The cell of row y, column x starts at byte 160y + 2x: the character code,
// then 0 for a single-byte character.  A double-byte character fills two
// cells, each holding its Shift-JIS lead byte and trail byte.
#pragma once
#include <cstdint>

constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;
constexpr int kTextVramBytes = kTextColumns * kTextRows * 2;

uint8_t* text_vram();
