// Settings from tekben.cfg, with their defaults.
#pragma once
#include <cstdint>

struct ScreenColorTable {
  int16_t line0, line1, line23, line24, line25, linerx, linetx, messel;
};

extern int16_t autocq;
extern int16_t repeat_line;
extern int16_t repeat_cont;
extern int16_t repeat_intv;
extern int16_t crtmode;
extern ScreenColorTable ScreenColors;

void load_config();
void config_reset();  // the defaults
