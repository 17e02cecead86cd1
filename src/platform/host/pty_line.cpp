/*
 * Builds a pty pair and hands the master to the base class. open() is the way to get a line, as
 * the constructor is private, and a failed step returns null with *error set. After attach(),
 * dropping the unique_ptr does the cleanup.
 */
#include "platform/host/pty_line.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace host {

std::unique_ptr<PtyLine> PtyLine::open(std::string* error) {
  std::unique_ptr<PtyLine> line(new PtyLine());
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master < 0) {
    *error = "cannot create a pty: " + errno_text(errno);
    return nullptr;
  }
  char name[128];
  // The slave can be opened only once granted and unlocked. The master is not attached yet, so
  // this path closes it itself.
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    *error = "cannot create a pty: " + errno_text(errno);
    ::close(master);
    return nullptr;
  }
  line->attach(master);  // closed by the line from here on
  line->path_ = name;
  line->set_name(line->path_);
  line->slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (line->slave_ < 0) {
    *error = "cannot open the pty " + line->path_ + ": " + errno_text(errno);
    return nullptr;
  }
  termios t;
  if (tcgetattr(line->slave_, &t) != 0) {
    *error = "cannot set up the pty " + line->path_ + ": " + errno_text(errno);
    return nullptr;
  }
  cfmakeraw(&t);
  // A blocking read returns from one byte on, with no timer.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(line->slave_, TCSANOW, &t) != 0) {
    *error = "cannot set up the pty " + line->path_ + ": " + errno_text(errno);
    return nullptr;
  }
  return line;
}

PtyLine::~PtyLine() {
  if (slave_ >= 0) ::close(slave_);
}

}  // namespace host
