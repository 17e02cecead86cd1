// The console primitives.  Each builds its escape sequence as one string and
// writes it with one formatted print, so a muted standard output swallows it
// like any other text.
#include "screen/console_out.h"

#include <cstdio>

#include "platform/dos.h"

namespace {

int not_negative(int16_t value) { return value < 0 ? 0 : value; }

void send(const char* sequence) { std::fprintf(dos_stdout, "%s", sequence); }

}  // namespace

// ESC [ row ; column H: the row goes first.
void goto_xy(int16_t column, int16_t row) {
  char sequence[16];
  std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", not_negative(row), not_negative(column));
  send(sequence);
}

// ESC [ colour ; attribute m: the colour goes first and stays in force after
// the attribute that follows it.
void set_color(int16_t attribute, int16_t colour) {
  char sequence[16];
  std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dm", not_negative(colour),
                not_negative(attribute));
  send(sequence);
}

void clear_screen() { send("\x1b[2J"); }

void cursor_off() { send("\x1b[>5h"); }

void cursor_on() { send("\x1b[>5l"); }
