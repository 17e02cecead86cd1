// The PC-9801 character set as Unicode: what the machine stores and the
// host shows or reads, for both of them.
//
// Single-byte (ANK) codes, as the text screen shows a code stored in VRAM:
//   00h           blank            01h..1Bh  control pictures U+2401..U+241B
//   1Ch..1Fh      → ← ↑ ↓          20h..7Eh  ASCII (5Ch shown as '\')
//   7Fh, A0h      blank            80h..9Fh  block elements and line pieces
//   A1h..DFh      half-width katakana U+FF61..U+FF9F
//   E0h..F0h      double lines, triangles, card suits, circles, diagonals
//   F1h..F7h      the half-width kanji 円年月日時分秒, which Unicode has only
//                 wide; shown narrow as ¥ Y M D h m s
//   F8h..FBh, FDh..FFh blank        FCh       '\'
//
// Shift-JIS (double-byte) codes: lead bytes 81h..9Fh and E0h..FCh, trail
// bytes 40h..7Eh and 80h..FCh.
//   NEC rows 9..11 (8540h..869Eh) are one cell wide.  Rows 9 and 10 hold the
//     ASCII and katakana sets again: row 9 cell n shows as ANK 20h+n, row 10
//     cell n as ANK A0h+n (cells 1..63); the rest of row 10 and row 11 show
//     as U+FFFD, since what they hold is not settled.
//   NEC row 12 (86A2h..86EDh) is box drawing in Unicode order: U+2500 +
//     (code - 86A2h).
//   Everything else decodes as CP932; a code that does not decode is U+FFFD.
#pragma once
#include <cstdint>
#include <string>

namespace charset {

constexpr char32_t kReplacement = 0xFFFD;

char32_t ank_glyph(uint8_t code);

bool sjis_lead(uint8_t byte);
bool sjis_trail(uint8_t byte);
// True for the double-byte codes that take one screen cell (rows 9..11).
bool sjis_one_cell(uint8_t lead, uint8_t trail);
char32_t sjis_glyph(uint8_t lead, uint8_t trail);

// Unicode to the bytes a PC-98 keyboard or file would hold: 1 or 2 bytes
// written to `out`, 0 when the character has no CP932 code.
int sjis_encode(char32_t c, uint8_t out[2]);

// Box drawing shown one column wide in a two-cell place: what fills the
// second cell (a line piece continued to the right where `glyph` has an arm
// that way, otherwise a blank).
char32_t second_cell_filler(char32_t glyph);

// What a terminal that shows ASCII alone gets for `glyph`: the glyph itself
// when ASCII, else a stand-in -- line pieces '-', '|' or '+', arrows and
// triangles '<' '>' '^' 'v', blocks and squares '#', the half-width
// prolonged-sound mark '-', full-width ASCII its ASCII, the rest '?'.
char ascii_stand_in(char32_t glyph);

// Appends `c` to `text` as UTF-8; an invalid code point becomes U+FFFD.
void append_utf8(std::string& text, char32_t c);

}  // namespace charset
