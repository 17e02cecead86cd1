/*
 * Translates between the one- and two-byte character codes of a Japanese text screen and Unicode
 * code points. Decoding checks the byte pair, maps the one-cell rows and the line pieces by
 * arithmetic and tables, and leaves the rest to iconv; encoding handles ASCII and half-width kana
 * itself before it turns to iconv. The resulting code points can then be written as UTF-8, reduced
 * to one ASCII character, or extended into a second screen cell. The two iconv descriptors are
 * opened once and shared by all calls, so calls that use them must not overlap.
 */
#include "platform/charset/charset.h"

#include <iconv.h>

namespace charset {
namespace {

constexpr char32_t kBlank = U' ';

// 80h..9Fh: eighths blocks, left blocks and line pieces.
constexpr char32_t kGraphics80[32] = {
    U'▁', U'▂', U'▃', U'▄', U'▅', U'▆', U'▇', U'█', U'▏', U'▎', U'▍', U'▌', U'▋', U'▊', U'▉', U'┼',
    U'┴', U'┬', U'┤', U'├', U'▔', U'─', U'│', U'▕', U'┌', U'┐', U'└', U'┘', U'╭', U'╮', U'╰', U'╯',
};

// E0h..FFh.  F1h..F7h stand for half-width kanji (see the header).
constexpr char32_t kGraphicsE0[32] = {
    U'═', U'╞', U'╪', U'╡', U'◢', U'◣', U'◥', U'◤', U'♠', U'♥', U'♦', U'♣', U'●', U'○', U'╱', U'╲',
    U'╳', U'¥', U'Y', U'M', U'D', U'h', U'm', U's', kBlank, kBlank, kBlank, kBlank, U'\\', kBlank, kBlank, kBlank,
};

// Box drawing U+2500..U+254B: what continues a line piece into the second
// cell of a two-cell character.  L light line, H heavy line, S the piece
// itself (dashes), n nothing (no arm to the right).
constexpr char kRightArm[] =
    "LHnnSSnnSSnn" "LHLH" "nnnn" "LHLH" "nnnn" "LHLLLHHH" "nnnnnnnn"
    "LLHHLLHH" "LLHHLLHH" "LLHHLLLL" "HLHHHLHH";
// The table is indexed by glyph - 0x2500, so it needs one letter for each of the 76 code points up
// to U+254B; a miscounted group would shift all that follow.
static_assert(sizeof kRightArm - 1 == 0x4C);

// One converter each way, opened on first use; "CP932" is glibc's name.
iconv_t decoder() {
  // A failed open is kept as well and not tried again, so callers compare with -1 each time.
  // Naming the byte order keeps iconv from putting a byte order mark before the character.
  static iconv_t cd = iconv_open("UTF-32LE", "CP932");
  return cd;
}

iconv_t encoder() {
  static iconv_t cd = iconv_open("CP932", "UTF-32LE");
  return cd;
}

// JIS row and cell (1-based) of a Shift-JIS code with a valid trail byte.
void sjis_row_cell(uint8_t lead, uint8_t trail, int* row, int* cell) {
  // Each lead byte covers two rows, and leads from E0h continue where 9Fh stops: 9Fh gives rows 61
  // and 62, E0h gives 63 and 64. Trails from 9Fh belong to the second row; in the first, trails
  // from 80h move down by one because 7Fh is not used. So 88h 9Fh is row 16, cell 1.
  const int base = (lead <= 0x9F ? lead - 0x81 : lead - 0xC1) * 2 + 1;
  if (trail >= 0x9F) {
    *row = base + 1;
    *cell = trail - 0x9F + 1;
  } else {
    *row = base;
    *cell = trail - 0x40 + 1 - (trail >= 0x80 ? 1 : 0);
  }
}

}  // namespace

char32_t ank_glyph(uint8_t code) {
  if (code == 0x00) return kBlank;
  // Control codes show as their control pictures: 1Bh becomes U+241B.
  if (code <= 0x1B) return 0x2400 + code;
  switch (code) {
    case 0x1C: return U'→';
    case 0x1D: return U'←';
    case 0x1E: return U'↑';
    case 0x1F: return U'↓';
    case 0x7F: return kBlank;
    case 0xA0: return kBlank;
    default: break;
  }
  if (code < 0x7F) return code;
  if (code <= 0x9F) return kGraphics80[code - 0x80];
  // Half-width katakana lie in the same order in both sets, so A1h becomes U+FF61 and DFh becomes
  // U+FF9F.
  if (code <= 0xDF) return 0xFF61 + (code - 0xA1);
  return kGraphicsE0[code - 0xE0];
}

bool sjis_lead(uint8_t byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

bool sjis_trail(uint8_t byte) { return byte >= 0x40 && byte <= 0xFC && byte != 0x7F; }

bool sjis_one_cell(uint8_t lead, uint8_t trail) {
  const unsigned code = lead << 8 | trail;
  // This range is rows 9 to 11 in full. The bytes are not checked here; sjis_glyph does that
  // first.
  return code >= 0x8540 && code <= 0x869E;
}

char32_t sjis_glyph(uint8_t lead, uint8_t trail) {
  if (!sjis_lead(lead) || !sjis_trail(trail)) return kReplacement;
  const unsigned code = lead << 8 | trail;
  // Row 12 from cell 4 on follows the order of U+2500..U+254B, and its trail bytes lie above the
  // gap at 7Fh, so a plain offset is enough.
  if (code >= 0x86A2 && code <= 0x86ED) return 0x2500 + (code - 0x86A2);
  if (sjis_one_cell(lead, trail)) {
    int row, cell;
    sjis_row_cell(lead, trail, &row, &cell);
    // Rows 9 and 10 repeat the one-byte characters: 8540h is row 9, cell 1, hence code 21h, and
    // 859Fh is row 10, cell 1, hence A1h. Row 10 past cell 63 and all of row 11 give the
    // replacement.
    if (row == 9) return ank_glyph(static_cast<uint8_t>(0x20 + cell));
    if (row == 10 && cell <= 63) return ank_glyph(static_cast<uint8_t>(0xA0 + cell));
    return kReplacement;
  }
  const iconv_t cd = decoder();
  if (cd == reinterpret_cast<iconv_t>(-1)) return kReplacement;
  char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  unsigned char out[8];
  char* in_p = in;
  char* out_p = reinterpret_cast<char*>(out);
  size_t in_left = sizeof in, out_left = sizeof out;
  // Puts the shared descriptor back into its initial state, so that an earlier failed conversion
  // cannot affect this one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // Only a pair that is used up whole and yields exactly one code point is accepted; four of the
  // eight output bytes must be left.
  if (iconv(cd, &in_p, &in_left, &out_p, &out_left) == static_cast<size_t>(-1) || in_left != 0 ||
      out_left != 4) {
    return kReplacement;
  }
  return char32_t(out[0]) | char32_t(out[1]) << 8 | char32_t(out[2]) << 16 | char32_t(out[3]) << 24;
}

// Returns the number of bytes stored, 1 or 2, or 0 when the character has no code. out[1] is
// written only for a result of 2.
int sjis_encode(char32_t c, uint8_t out[2]) {
  if (c < 0x80) {
    out[0] = static_cast<uint8_t>(c);
    return 1;
  }
  if (c >= 0xFF61 && c <= 0xFF9F) {
    out[0] = static_cast<uint8_t>(0xA1 + (c - 0xFF61));
    return 1;
  }
  const iconv_t cd = encoder();
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  unsigned char in[4] = {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                         static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 24)};
  char buffer[4];
  char* in_p = reinterpret_cast<char*>(in);
  char* out_p = buffer;
  size_t in_left = sizeof in, out_left = sizeof buffer;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &in_p, &in_left, &out_p, &out_left) == static_cast<size_t>(-1) || in_left != 0) return 0;
  const int n = static_cast<int>(sizeof buffer - out_left);
  if (n < 1 || n > 2) return 0;
  out[0] = static_cast<uint8_t>(buffer[0]);
  if (n == 2) out[1] = static_cast<uint8_t>(buffer[1]);
  return n;
}

char32_t second_cell_filler(char32_t glyph) {
  if (glyph < 0x2500 || glyph > 0x254B) return kBlank;
  // U+251C has an arm to the right and is continued by U+2500; U+2524 has none, so its second cell
  // stays blank.
  switch (kRightArm[glyph - 0x2500]) {
    case 'L': return 0x2500;
    case 'H': return 0x2501;
    case 'S': return glyph;
    default: return kBlank;
  }
}

char ascii_stand_in(char32_t glyph) {
  if (glyph >= 0x20 && glyph < 0x7F) return static_cast<char>(glyph);
  if (glyph < 0x20 || glyph == 0x3000 || glyph == 0xA0) return ' ';
  if (glyph >= 0xFF01 && glyph <= 0xFF5E) return static_cast<char>(glyph - 0xFEE0);  // full-width ASCII
  switch (glyph) {
    case 0x2190: case 0x25C0: case 0x25C4: return '<';
    case 0x2192: case 0x25B6: case 0x25BA: return '>';
    case 0x2191: case 0x25B2: return '^';
    case 0x2193: case 0x25BC: return 'v';
    case 0xFF70: case 0x30FC: return '-';  // the prolonged-sound mark of the ruler
    case 0xFF61: case 0xFF65: case 0xB7: return '.';
    case 0xFF62: return '[';
    case 0xFF63: return ']';
    case 0xFF64: return ',';
    case 0xA5: return 'Y';
    default: break;
  }
  // Straight lines keep their direction; corners, junctions and the other pieces all become a
  // plus.
  if (glyph >= 0x2500 && glyph <= 0x257F) {
    switch (glyph) {
      case 0x2500: case 0x2501: case 0x2504: case 0x2505: case 0x2508: case 0x2509: case 0x2550: return '-';
      case 0x2502: case 0x2503: case 0x2506: case 0x2507: case 0x250A: case 0x250B: case 0x2551: return '|';
      default: return '+';
    }
  }
  if (glyph >= 0x2580 && glyph <= 0x25A1) return '#';  // blocks and squares
  if (glyph >= 0x2400 && glyph <= 0x2421) return '^';  // control pictures
  return '?';
}

void append_utf8(std::string& text, char32_t c) {
  // Surrogates and values past U+10FFFF have no valid UTF-8 form, so they are replaced before the
  // length is chosen.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | c >> 6);
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // The lead byte takes the top four bits and each following byte six more: U+2500 becomes E2h
    // 94h 80h.
    text += static_cast<char>(0xE0 | c >> 12);
    text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | c >> 18);
    text += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace charset
