// A serial device through termios: /dev/ttyUSB0, /dev/ttyS0,
// /dev/serial/by-id/..., or any tty.
//
// Principles of operation:
// - Exclusive: the port is locked three ways: a UUCP lock file (minicom,
//   cu and their family look for it; uucp_lock.h), flock(LOCK_EX|LOCK_NB)
//   (other programs that lock, and a second TermiosLine, are refused) and
//   TIOCEXCL (further opens fail for everyone but root).  Every refusal
//   reads "PATH is busy".  The lock file is held from open to destruction,
//   across reopens.
// - Raw: no echo, no line editing, no output processing, CLOCAL and CREAD,
//   no hardware or software flow control: the program reads CTS itself and
//   decides when to send.
// - configure() applies speed, data bits, parity and stop bits at once.  A
//   speed without a B-constant, or framing that termios cannot do, leaves
//   the port as it was and fault() names the setting until a good one comes.
// - Receive errors: INPCK and PARMRK make the kernel mark a byte received
//   with a framing or parity error as FFh 00h x, a break as FFh 00h 00h, and
//   a real FFh as FFh FFh.  The kernel does not say which error it was, so
//   a marked byte counts as a parity error when parity is on and as a
//   framing error otherwise; a break is a 00h with a framing error, as the
//   8251A sees it.
// - Modem lines: DTR and RTS are dropped at open (the 8251A's outputs after
//   reset) and then follow set_modem(); CTS and DSR are read with TIOCMGET
//   at each call.  A tty without modem lines (a pty) refuses TIOCMGET at
//   open; its CTS and DSR then read as asserted.
// - The termios settings and DTR/RTS found at open are put back when the
//   line is destroyed.
// - Unplugged: when a read gives EOF or an error, or a write fails, fault()
//   says so, CTS and DSR read as withheld, and the line tries to open the
//   same path again every second.  Once it is back, the last settings and
//   DTR/RTS are applied again and fault() is empty.
#pragma once
#include <sys/ioctl.h>
#include <termios.h>

#include <memory>
#include <string>

#include "platform/host/fd_line.h"
#include "platform/host/uucp_lock.h"

namespace host {

// Undoes the kernel's PARMRK marking, one byte read at a time: passes each
// received byte on with its kLine*Error flags (`marked` for FFh 00h x).
class MarkDecoder {
 public:
  void reset() { state_ = kPlain; }
  template <class Put>  // void put(uint8_t byte, uint8_t errors)
  void feed(uint8_t c, uint8_t marked, Put put) {
    switch (state_) {
      case kPlain:
        if (c == 0xFF)
          state_ = kFF;
        else
          put(c, 0);
        break;
      case kFF:
        state_ = c == 0x00 ? kFF00 : kPlain;
        if (c == 0xFF) {
          put(0xFF, 0);
        } else if (c != 0x00) {  // no mark the kernel makes: keep both
          put(0xFF, 0);
          put(c, 0);
        }
        break;
      case kFF00:
        put(c, c == 0x00 ? kLineFramingError : marked);  // FFh 00h 00h is a break
        state_ = kPlain;
        break;
    }
  }

 private:
  enum { kPlain, kFF, kFF00 } state_ = kPlain;
};

class TermiosLine final : public FdLine {
 public:
  static constexpr int64_t kReopenPeriod = kSecond;

  // Null on failure, with *error saying which device and why: "cannot open
  // PATH: <reason>", "PATH is busy (used by another program)", "PATH is
  // busy (locked by process PID in LOCKFILE)", "PATH is not a serial
  // device: <reason>".  The lock file goes into `lock_directory` (empty:
  // the system's); *note (may be null) says when there is none to write.
  static std::unique_ptr<TermiosLine> open(const std::string& path, std::string* error,
                                           const std::string& lock_directory = "",
                                           std::string* note = nullptr);
  ~TermiosLine() override;

  void configure(int64_t now, const LineSettings& settings) override;
  void set_modem(int64_t now, bool dtr, bool rts) override;
  bool cts(int64_t) override { return modem_input(TIOCM_CTS); }
  bool dsr(int64_t) override { return modem_input(TIOCM_DSR); }
  std::string fault() const override;

  const std::string& path() const { return path_; }
  // Fills in termios flags and speed for `settings` on top of raw mode;
  // false with *error for what termios cannot do.
  static bool make_termios(const LineSettings& settings, termios* t, std::string* error);

 protected:
  void decode(const uint8_t* data, size_t n) override;
  void reconnect(int64_t now) override;
  const char* eof_text() const override { return "device gone (hung up)"; }

 private:
  explicit TermiosLine(const std::string& path) : path_(path) {}
  // Opens and locks path_, saves what is to be restored and applies the
  // current settings and modem lines; false with *error.
  bool open_device(std::string* error);
  std::string busy_text() const;
  bool apply_settings(int fd, std::string* error);
  void apply_modem(int fd);
  bool modem_input(int bit);

  std::string path_;
  LineSettings settings_;
  std::string setting_error_;
  std::string reopen_error_;  // the last reopen's failure, told once
  bool dtr_ = false, rts_ = false;
  bool has_modem_lines_ = false;
  termios saved_termios_{};
  int saved_modem_ = 0;
  MarkDecoder marks_;
  UucpLock lock_;  // removed once the destructor has put the port back
};

}  // namespace host
