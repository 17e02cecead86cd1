/*
 * Runs a tty as a serial line. The first open and each later reconnect go through open_device(),
 * so both get the same locking, saving and setup. Settings and modem outputs are kept in members
 * and written to the device only while the line is up, which lets a reopen apply the last ones.
 * The attributes saved at open are both what the destructor puts back and the base every new
 * setting is built on.
 */
#include "platform/host/termios_line.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/notices.h"

namespace host {
namespace {

struct SpeedCode {
  int baud;
  speed_t code;
};

constexpr SpeedCode kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool speed_code(int baud, speed_t* code) {
  for (const SpeedCode& s : kSpeeds)
    if (s.baud == baud) {
      *code = s.code;
      return true;
    }
  return false;
}

}  // namespace

// The checks all come before the first write to *t, so a refusal leaves it as it was.
bool TermiosLine::make_termios(const LineSettings& settings, termios* t, std::string* error) {
  speed_t speed;
  if (!speed_code(settings.baud, &speed)) {
    *error = "unsupported speed " + std::to_string(settings.baud);
    return false;
  }
  tcflag_t size;
  switch (settings.data_bits) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: *error = "unsupported data bits " + std::to_string(settings.data_bits); return false;
  }
  if (settings.parity != 'N' && settings.parity != 'E' && settings.parity != 'O') {
    *error = std::string("unsupported parity ") + settings.parity;
    return false;
  }
  if (settings.stop_bits != 1 && settings.stop_bits != 2) {
    *error = "unsupported stop bits " + std::to_string(settings.stop_bits);
    return false;
  }
  // Raw mode clears PARMRK and sets CS8, so it has to come before the flags below.
  cfmakeraw(t);
  t->c_iflag &= ~(IXON | IXOFF | IXANY | IGNPAR | IGNBRK | BRKINT | ISTRIP);
  t->c_iflag |= INPCK | PARMRK;
  // The character size is a field of bits: CS7 or-ed over raw mode's CS8 would stay CS8, so the
  // field is emptied first.
  t->c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
#ifdef CMSPAR
  t->c_cflag &= ~CMSPAR;
#endif
  t->c_cflag |= size | CLOCAL | CREAD;
  if (settings.parity != 'N') t->c_cflag |= PARENB;
  if (settings.parity == 'O') t->c_cflag |= PARODD;
  if (settings.stop_bits == 2) t->c_cflag |= CSTOPB;
  // A read returns as soon as one byte is there. With VMIN 0 an idle line could read as 0 bytes,
  // which looks like a hangup.
  t->c_cc[VMIN] = 1;
  t->c_cc[VTIME] = 0;
  cfsetispeed(t, speed);
  cfsetospeed(t, speed);
  return true;
}

std::unique_ptr<TermiosLine> TermiosLine::open(const std::string& path, std::string* error,
                                               const std::string& lock_directory, std::string* note) {
  std::unique_ptr<TermiosLine> line(new TermiosLine(path));
  line->set_name(path);
  line->set_retry_period(kReopenPeriod);
  // A path that is no device is told as such, not as a lock it cannot have.
  if (::access(path.c_str(), F_OK) != 0) {
    *error = "cannot open " + path + ": " + errno_text(errno);
    return nullptr;
  }
  // Taken here and not in open_device(), so that a reconnect runs under the lock file already
  // held.
  if (!line->lock_.take(path, lock_directory, error, note)) return nullptr;
  if (!line->open_device(error)) return nullptr;
  return line;
}

// Busy: by whom, where /proc/locks tells.
std::string TermiosLine::busy_text() const {
  const std::string holder = flock_holder(path_);
  return path_ + " is busy (" + (holder.empty() ? "used by another program" : "held by " + holder) + ")";
}

bool TermiosLine::open_device(std::string* error) {
  // O_NONBLOCK keeps the open from waiting for carrier, as CLOCAL may not be set yet; O_CLOEXEC
  // keeps child programs from inheriting the descriptor and with it the flock.
  const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = errno == EBUSY ? busy_text() : "cannot open " + path_ + ": " + errno_text(errno);
    return false;
  }
  // flock holds against root and against a second open in this process,
  // where TIOCEXCL does not.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *error = errno == EWOULDBLOCK ? busy_text() : "cannot lock " + path_ + ": " + errno_text(errno);
    ::close(fd);
    return false;
  }
  // Doubles as the test for a tty. It runs at each reopen too, so the state put back is the one
  // found at the latest open.
  if (tcgetattr(fd, &saved_termios_) != 0) {
    *error = path_ + " is not a serial device: " + errno_text(errno);
    ::close(fd);
    return false;
  }
  ioctl(fd, TIOCEXCL);  // also keeps out programs that do not lock
  has_modem_lines_ = ioctl(fd, TIOCMGET, &saved_modem_) == 0;
  if (!apply_settings(fd, error)) {
    *error = "cannot set up " + path_ + ": " + *error;
    tcsetattr(fd, TCSANOW, &saved_termios_);
    ::close(fd);
    return false;
  }
  apply_modem(fd);
  // A mark cut short when the device went away would otherwise take the new device's first byte
  // for its error byte.
  marks_.reset();
  // Comes last: until here each failure closes fd itself, and the base class gets only a
  // descriptor that is fully set up.
  attach(fd);
  return true;
}

TermiosLine::~TermiosLine() {
  if (!up()) return;
  ioctl(fd(), TIOCNXCL);  // the flag would outlast us while others hold the tty
  tcsetattr(fd(), TCSANOW, &saved_termios_);
  if (has_modem_lines_) {
    int bits;
    if (ioctl(fd(), TIOCMGET, &bits) == 0) {
      // Only DTR and RTS come from the saved bits; the others keep their present state.
      bits = (bits & ~(TIOCM_DTR | TIOCM_RTS)) | (saved_modem_ & (TIOCM_DTR | TIOCM_RTS));
      ioctl(fd(), TIOCMSET, &bits);
    }
  }
}

bool TermiosLine::apply_settings(int fd, std::string* error) {
  // Starts from the saved attributes, not the last applied ones, so nothing of an earlier setting
  // lingers.
  termios t = saved_termios_;
  if (!make_termios(settings_, &t, error)) return false;
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    *error = errno_text(errno);
    return false;
  }
  return true;
}

void TermiosLine::configure(int64_t, const LineSettings& settings) {
  // Check before taking them over, so that a bad setting keeps the port as
  // it was and is applied again after a reopen.
  termios probe{};
  std::string error;
  if (!make_termios(settings, &probe, &error)) {
    setting_error_ = error;
    return;
  }
  // Taken over even while the line is down; open_device() applies them at the next reopen.
  settings_ = settings;
  setting_error_.clear();
  set_character_time(settings.character_time());
  if (up() && !apply_settings(fd(), &error)) setting_error_ = "cannot apply settings: " + error;
}

void TermiosLine::set_modem(int64_t, bool dtr, bool rts) {
  dtr_ = dtr;
  rts_ = rts;
  if (up()) apply_modem(fd());
}

void TermiosLine::apply_modem(int fd) {
  if (!has_modem_lines_) return;
  int bits;
  if (ioctl(fd, TIOCMGET, &bits) != 0) return;  // gone: the next read says so
  bits &= ~(TIOCM_DTR | TIOCM_RTS);
  if (dtr_) bits |= TIOCM_DTR;
  if (rts_) bits |= TIOCM_RTS;
  ioctl(fd, TIOCMSET, &bits);
}

bool TermiosLine::modem_input(int bit) {
  // Asked first, so that a lost line reads as withheld even where a device without modem lines
  // would read as asserted.
  if (!up()) return false;
  if (!has_modem_lines_) return true;
  int bits;
  return ioctl(fd(), TIOCMGET, &bits) == 0 && (bits & bit) != 0;
}

std::string TermiosLine::fault() const {
  std::string text = FdLine::fault();
  if (!text.empty() && !up()) text += "; trying to reopen every second";
  if (!setting_error_.empty()) text += (text.empty() ? "" : "; ") + path_ + ": " + setting_error_;
  return text;
}

void TermiosLine::reconnect(int64_t) {
  // fault() keeps saying why the line went down until it is back; a device
  // that is there again but will not open (busy, say) is told once.
  std::string error;
  if (open_device(&error)) {
    reopen_error_.clear();
    return;
  }
  // With a retry each second, a port that stays busy gives one notice; a different error in
  // between lets it be told again.
  if (error == reopen_error_) return;
  reopen_error_ = error;
  // A failed open() as such, the usual case while the device is unplugged, is remembered but not
  // posted.
  if (error.rfind("cannot open ", 0) != 0) post_notice("line not back: " + error);
}

void TermiosLine::decode(const uint8_t* data, size_t n) {
  // With even parity FFh 00h 41h gives 41h with a parity error, without parity the same byte with
  // a framing error. marks_ keeps its state between calls, so a mark may be split over two reads.
  const uint8_t marked = settings_.parity != 'N' ? kLineParityError : kLineFramingError;
  for (size_t i = 0; i < n; ++i)
    marks_.feed(data[i], marked, [this](uint8_t byte, uint8_t errors) { put_received(byte, errors); });
}

}  // namespace host
