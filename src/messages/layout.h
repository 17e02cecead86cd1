// The fixed screen layout and the title screen.
#pragma once

extern char TitleLine[81];
extern char MenuTitleLine[81];
extern const char Ruler[];  // the 80-character column ruler of the ruler row

void draw_frame();
void title_screen(char* call);  // upper-cases the call sign in place
