// Preloaded into a program under test (LD_PRELOAD): gives the slave side of
// a kernel pty the modem control lines a pty lacks, so that a PTT on "RTS"
// of a pty can be keyed and watched.  TIOCMGET, TIOCMSET, TIOCMBIS and
// TIOCMBIC on a pty slave act on one word kept in the file that
// TEKBEN_TEST_MODEM_LINES names (the test reads it back); every other call
// goes to the C library.  Without the variable nothing is changed.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

namespace {

using Ioctl = int (*)(int, unsigned long, void*);

bool is_pty_slave(int fd) {
  struct stat st {};
  // Unix98 pty slaves: majors 136 to 143.
  return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 &&
         major(st.st_rdev) <= 143;
}

// The lines after `request`, or -1 when the file cannot be used.
int modem_lines(const char* path, unsigned long request, int* arg) {
  const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  int bits = 0;
  if (pread(fd, &bits, sizeof bits, 0) != sizeof bits) bits = 0;
  switch (request) {
    case TIOCMGET: *arg = bits; break;
    case TIOCMSET: bits = *arg; break;
    case TIOCMBIS: bits |= *arg; break;
    case TIOCMBIC: bits &= ~*arg; break;
  }
  const bool written = pwrite(fd, &bits, sizeof bits, 0) == sizeof bits;
  close(fd);
  return written ? 0 : -1;
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list list;
  va_start(list, request);
  void* arg = va_arg(list, void*);
  va_end(list);
  static const Ioctl next = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
  const char* path = std::getenv("TEKBEN_TEST_MODEM_LINES");
  const bool lines = request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
  if (path && lines && arg && is_pty_slave(fd)) {
    if (modem_lines(path, request, static_cast<int*>(arg)) == 0) return 0;
    errno = EIO;
    return -1;
  }
  return next(fd, request, arg);
}
