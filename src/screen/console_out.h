// Console primitives: PC-98 console escape sequences on standard output.
#pragma once
#include <cstdint>

void goto_xy(int16_t column, int16_t row);       // 1-based; 0 is taken as 1
void set_color(int16_t attribute, int16_t colour);
void clear_screen();
void cursor_off();
void cursor_on();
