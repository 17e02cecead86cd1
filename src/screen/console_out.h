// Console primitives: PC-98 console escape sequences on standard output.
#pragma once
#include <cstdint>

// The attributes and colours of set_color, as the console's graphic
// rendition numbers them.
constexpr int16_t kAttrNormal = 0;
constexpr int16_t kAttrHighlight = 1;
constexpr int16_t kAttrUnderline = 4;
constexpr int16_t kAttrBlink = 5;
constexpr int16_t kAttrReverse = 7;
constexpr int16_t kColourRed = 31;  // then green, yellow, blue, magenta, cyan
constexpr int16_t kColourWhite = 37;

void goto_xy(int16_t column, int16_t row);       // 1-based; 0 is taken as 1
void set_color(int16_t attribute, int16_t colour);
void clear_screen();
void cursor_off();
void cursor_on();
