// Terminal::available, apart from the rest: terminfo's own header defines
// macros (columns, lines, cursor_visible ...) that would clash with it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/terminal.h"

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace host {

bool Terminal::available(std::string* why) {
  if (!isatty(STDIN_FILENO)) {
    *why = "standard input is not a terminal";
    return false;
  }
  int screen_fd = STDOUT_FILENO;
  int opened = -1;
  if (!isatty(screen_fd)) {
    opened = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (opened < 0) {
      *why = "there is no terminal to draw on (standard output is not one, and /dev/tty: " +
             std::string(strerror(errno)) + ")";
      return false;
    }
    screen_fd = opened;
  }
  const char* term = getenv("TERM");
  int error = 0;
  const bool known = term != nullptr && *term && setupterm(term, screen_fd, &error) == OK;
  // The screen is drawn by moving the cursor: a terminal that cannot
  // (dumb, a printing terminal) cannot show it.
  bool addressable = false;
  if (known) {
    const char* cup = tigetstr("cup");
    addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
  }
  if (opened >= 0) ::close(opened);
  if (addressable) return true;
  if (known) {
    *why = "the terminal type \"" + std::string(term) + "\" (TERM) cannot move the cursor";
  } else if (term == nullptr || !*term) {
    *why = "TERM is not set";
  } else if (error == -1) {
    *why = "no terminfo database is installed";
  } else {
    *why = "the terminal type \"" + std::string(term) + "\" (TERM) is not in the terminfo database";
  }
  return false;
}

}  // namespace host
