// The terminal's life: raw input from the start, the claim released and the
// modes put back at the end, and the same on a fatal signal.
#include "platform/host/terminal.h"

#include <langinfo.h>
#include <unistd.h>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>

#include "platform/host/notices.h"
#include "platform/host/renderer.h"
#include "platform/host/signals.h"
#include "platform/host/terminal_parts.h"

namespace host {
namespace {

// What the crash action needs, kept where it can reach it without
// allocating: the text that leaves ncurses' modes and the termios modes to
// put back.
struct FaultRestore {
  volatile sig_atomic_t armed = 0;
  int output_fd = -1;
  char text[256] = {};
  size_t length = 0;
  int termios_fd = -1;
  termios modes{};
};
FaultRestore g_fault;

void append_fault_text(const char* value) {
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return;
  const size_t n = strlen(value);
  if (g_fault.length + n > sizeof g_fault.text) return;
  memcpy(g_fault.text + g_fault.length, value, n);
  g_fault.length += n;
}

}  // namespace

void restore_after_crash() {
  if (!g_fault.armed) return;
  g_fault.armed = 0;
  if (g_fault.output_fd >= 0 && g_fault.length > 0) {
    [[maybe_unused]] ssize_t n = write(g_fault.output_fd, g_fault.text, g_fault.length);
  }
  if (g_fault.termios_fd >= 0) tcsetattr(g_fault.termios_fd, TCSANOW, &g_fault.modes);
}

void arm_termios_restore(int fd, const termios& modes) {
  g_fault.armed = 0;
  g_fault.termios_fd = fd;
  g_fault.modes = modes;
  g_fault.output_fd = -1;
  g_fault.length = 0;
  g_fault.armed = 1;
}

void arm_screen_restore(int output_fd, int termios_fd, const termios& modes) {
  g_fault.armed = 0;
  g_fault.output_fd = output_fd;
  g_fault.length = 0;
  append_fault_text(tigetstr("sgr0"));
  append_fault_text(tigetstr("cnorm"));
  const char* csr = tigetstr("csr");
  if (csr != nullptr && csr != reinterpret_cast<const char*>(-1)) append_fault_text(tiparm(csr, 0, LINES - 1));
  append_fault_text(tigetstr("rmkx"));
  append_fault_text(tigetstr("rmcup"));
  g_fault.termios_fd = termios_fd;
  g_fault.modes = modes;
  g_fault.armed = 1;
}

void disarm_restore() { g_fault.armed = 0; }

void write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a terminal that went away: nothing more to show
    done += static_cast<size_t>(n);
  }
}

Terminal::Terminal() {
  // A terminal in a locale that is not UTF-8 is taken to show ASCII alone.
  if (!utf8_locale()) setlocale(LC_CTYPE, "");
  if (!utf8_locale()) {
    ascii_only_ = true;
    const char* codeset = nl_langinfo(CODESET);
    post_notice(std::string("the locale's character set is ") + (codeset ? codeset : "unknown") +
                ", not UTF-8: what is not ASCII is shown as ASCII stand-ins");
  }
  if (isatty(in_fd_) && tcgetattr(in_fd_, &original_) == 0) {
    have_termios_ = true;
    set_raw_input(true);
    arm_termios_restore(in_fd_, original_);
  }
  install_signal_handlers();
  add_crash_action(restore_after_crash);
}

Terminal::~Terminal() {
  flush_plain();
  disarm_restore();
  if (curses_ != nullptr) {
    // ncurses does not know what the renderer left: a scroll region, a
    // style, a hidden cursor.
    write_all(curses_out_fd_, renderer_ ? renderer_->release() : caps_.sgr0 + caps_.cnorm);
    endwin();
    delscreen(curses_);
    curses_ = nullptr;
  }
  if (tty_ != nullptr) fclose(tty_);
  if (have_termios_) tcsetattr(in_fd_, TCSADRAIN, &original_);
  remove_crash_action(restore_after_crash);
}

void Terminal::set_raw_input(bool raw) {
  if (!have_termios_) return;
  termios modes = original_;
  if (raw) {
    // Input only: output processing stays, so plain text keeps its newlines.
    modes.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    modes.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
  }
  tcsetattr(in_fd_, TCSADRAIN, &modes);
}

}  // namespace host
