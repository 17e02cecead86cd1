// The host side of the RS-232C line: what the 8251A and the 8255 are wired
// to.  One interface, several implementations: a termios serial device, TCP
// to a remote serial server, a pty for an external TNC program, the built-in
// TNC simulator, and a scripted double for tests.
//
// Principles: the USART asks for one byte at a time, at most at the line's
// byte rate, and only while its receiver is enabled; a line keeps what it
// received until it is asked for it, so nothing is lost in between.  Real
// lines expose a file descriptor so that the machine's waits can sleep on it.
#pragma once
#include <cstdint>

#include "platform/host/clock.h"
#include <string>

namespace host {

// Receive error flags, as the 8251A's status bits.
constexpr uint8_t kLineParityError = 0x08;
constexpr uint8_t kLineOverrunError = 0x10;
constexpr uint8_t kLineFramingError = 0x20;

struct LineSettings {
  int baud = 1200;
  int data_bits = 8;
  char parity = 'N';  // 'N', 'E', 'O'
  int stop_bits = 1;
  // The time one character takes on the line; 0 without a rate.
  int64_t character_time() const {
    if (baud <= 0) return 0;
    return (1 + data_bits + (parity == 'N' ? 0 : 1) + stop_bits) * kSecond / baud;
  }
};

class Line {
 public:
  virtual ~Line() = default;
  virtual void configure(int64_t now, const LineSettings& settings) = 0;
  virtual void set_modem(int64_t now, bool dtr, bool rts) = 0;
  virtual bool cts(int64_t now) = 0;
  virtual bool dsr(int64_t now) = 0;
  // Takes the next received byte if one is there by `now`; `errors` gets the
  // kLine*Error flags that came with it.
  virtual bool receive(int64_t now, uint8_t* byte, uint8_t* errors) = 0;
  virtual void send(int64_t now, uint8_t byte) = 0;
  // Called after every wait of the machine: read what the host has for us
  // (a real line drains its descriptor here, so receive() makes no syscall).
  virtual void pump(int64_t /*now*/) {}
  // For waits: a descriptor that becomes readable when data may have come
  // (-1: none); when receive() will next have a byte (`now` while one is
  // buffered, kNever while none is known to come); and the time of the
  // line's next other event, such as a scheduled CTS change or a reconnect
  // attempt (kNever: none).
  virtual int wait_fd() const { return -1; }
  virtual int64_t receive_ready_at(int64_t now) const = 0;
  virtual int64_t next_event(int64_t /*now*/) const { return kNever; }
  // A line that failed after it was opened (device unplugged, peer gone)
  // says so here; empty while it is well.
  virtual std::string fault() const { return {}; }
};

}  // namespace host
