/*
 * Connects to a serial server over TCP, renews the connection after a loss and carries bytes
 * either raw or through a TelnetSession. open() waits for its connect; reconnect() does not, and
 * keeps its unfinished socket in connecting_ between calls. Both end in connected(), which hands
 * the descriptor to FdLine and starts the telnet session from the stored settings, DTR and RTS.
 * Telnet output passes through send_raw(), and answers made while decoding go back the same way.
 */
#include "platform/host/tcp_line.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace host {
namespace {

int64_t monotonic_now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * kSecond + ts.tv_nsec;
}

// 0 when the connect on `fd` has finished well, else the errno it gave.
int connect_result(int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  // Reading SO_ERROR also clears it, so one finished connect can be asked about only once.
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

}  // namespace

bool split_host_port(std::string_view text, std::string* host, std::string* port) {
  std::string_view h, p;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return false;
    // "[::1]:23" has its bracket at 4: the host is the 3 characters from 1, the port starts at 6.
    h = text.substr(1, close - 1);
    p = text.substr(close + 2);
  } else {
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    h = text.substr(0, colon);
    p = text.substr(colon + 1);
    if (h.find(':') != std::string_view::npos) return false;  // IPv6 wants brackets
  }
  // At most five digits, so the sum below stays under 100000 and cannot overflow.
  if (h.empty() || p.empty() || p.size() > 5) return false;
  long number = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  if (number < 1 || number > 65535) return false;
  *host = std::string(h);
  *port = std::string(p);
  return true;
}

std::unique_ptr<TcpLine> TcpLine::open(const std::string& host_port, std::string* error,
                                       Protocol protocol) {
  std::string host, port;
  if (!split_host_port(host_port, &host, &port)) {
    *error = "bad TCP address \"" + host_port + "\" (HOST:PORT or [IPV6]:PORT)";
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  if (const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &list); rc != 0) {
    *error = "cannot resolve " + host + ": " + (rc == EAI_SYSTEM ? errno_text(errno) : gai_strerror(rc));
    return nullptr;
  }
  std::unique_ptr<TcpLine> line(new TcpLine(host_port, protocol));
  line->set_name((protocol == Protocol::kRaw ? "tcp:" : protocol == Protocol::kTelnet ? "telnet://" : "rfc2217://") +
                 host_port);
  line->set_retry_period(kReconnectPeriod);
  // The addresses are copied because reconnect() needs them after the list is freed.
  for (addrinfo* a = list; a; a = a->ai_next) {
    Address address{a->ai_family, a->ai_socktype, a->ai_protocol, {}, a->ai_addrlen};
    std::memcpy(&address.addr, a->ai_addr, a->ai_addrlen);
    line->addresses_.push_back(address);
  }
  freeaddrinfo(list);

  // Each address in turn, all within one timeout.
  const int64_t deadline = monotonic_now() + kConnectTimeout;
  int last_error = ETIMEDOUT;
  for (const Address& a : line->addresses_) {
    const int fd = socket(a.family, a.socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.protocol);
    if (fd < 0) {
      last_error = errno;
      continue;
    }
    int result = connect(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.length) == 0 ? 0 : errno;
    // A connect broken by a signal goes on in the background, so EINTR is waited out like
    // EINPROGRESS.
    while (result == EINPROGRESS || result == EINTR) {
      const int64_t left = deadline - monotonic_now();
      if (left <= 0) {
        result = ETIMEDOUT;
        break;
      }
      pollfd p{fd, POLLOUT, 0};
      // Rounded up: with less than a millisecond left, a timeout of 0 would make this loop spin
      // until the deadline.
      const int ready = poll(&p, 1, static_cast<int>((left + kMillisecond - 1) / kMillisecond));
      // A writable socket only says that the connect has ended; SO_ERROR tells whether it
      // succeeded.
      if (ready > 0) result = connect_result(fd);
      else if (ready < 0 && errno != EINTR) result = errno;
    }
    if (result == 0) {
      line->connected(fd);
      return line;
    }
    ::close(fd);
    last_error = result;
  }
  *error = "cannot connect to " + host_port + ": " + errno_text(last_error);
  return nullptr;
}

TcpLine::~TcpLine() {
  // An unfinished connect has not been attached to FdLine yet, so it is closed here.
  if (connecting_ >= 0) ::close(connecting_);
}

void TcpLine::connected(int fd) {
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  attach(fd);
  // Settings and modem lines changed while the line was down reach the server here, from the
  // stored copies.
  if (protocol_ != Protocol::kRaw) send_raw(session_.start(settings_, dtr_, rts_));
}

void TcpLine::send_raw(const std::string& bytes) {
  for (char c : bytes) FdLine::send(now_, static_cast<uint8_t>(c));
}

// A report of 0x10 gives CTS asserted and DSR withheld; a state of -1 (no report yet) counts as
// asserted.
bool TcpLine::modem_line(uint8_t bit) const {
  if (!up()) return false;
  if (protocol_ != Protocol::kRfc2217 || session_.modem_state() < 0) return true;
  return (session_.modem_state() & bit) != 0;
}

void TcpLine::configure(int64_t now, const LineSettings& settings) {
  now_ = now;
  settings_ = settings;
  // Only a port server set to this rate brings the bytes at it.
  if (protocol_ == Protocol::kRfc2217) set_character_time(settings.character_time());
  // The session returns no bytes here unless it speaks RFC 2217, so the other protocols send
  // nothing.
  if (up()) send_raw(session_.settings(settings));
}

void TcpLine::set_modem(int64_t now, bool dtr, bool rts) {
  now_ = now;
  if (dtr == dtr_ && rts == rts_) return;
  dtr_ = dtr;
  rts_ = rts;
  if (up()) send_raw(session_.control(dtr, rts));
}

void TcpLine::send(int64_t now, uint8_t byte) {
  now_ = now;
  if (protocol_ == Protocol::kRaw) {
    FdLine::send(now, byte);
    return;
  }
  std::string bytes;
  session_.encode(byte, &bytes);
  send_raw(bytes);
}

void TcpLine::pump(int64_t now) {
  // decode() and reconnect() lead to send_raw(), which has no time of its own and uses this one.
  now_ = now;
  FdLine::pump(now);
}

void TcpLine::decode(const uint8_t* data, size_t n) {
  if (protocol_ == Protocol::kRaw) {
    FdLine::decode(data, n);
    return;
  }
  std::string reply;
  for (size_t i = 0; i < n; ++i) {
    uint8_t byte;
    if (session_.decode(data[i], &byte, &reply)) put_received(byte, 0);
  }
  // Answers are gathered over the whole block and sent after the last byte is decoded.
  if (!reply.empty()) send_raw(reply);
}

void TcpLine::give_up_connect() {
  ::close(connecting_);
  connecting_ = -1;
  // Wraps round: of three addresses, 2 is followed by 0. The list is never empty here, as open()
  // returns a line only after one address connected.
  next_address_ = (next_address_ + 1) % addresses_.size();
}

// One step per call: the first starts a connect, later ones look at it until it succeeds, fails or
// passes its deadline.
void TcpLine::reconnect(int64_t now) {
  if (connecting_ < 0) {
    const Address& a = addresses_[next_address_];
    const int fd = socket(a.family, a.socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.protocol);
    if (fd < 0) return;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.length) == 0) {
      connected(fd);
      return;
    }
    if (errno != EINPROGRESS) {
      ::close(fd);
      next_address_ = (next_address_ + 1) % addresses_.size();
      return;
    }
    connecting_ = fd;
    connect_deadline_ = now + kConnectTimeout;
    // Asks for the next look after kConnectPoll instead of a whole retry period.
    set_retry_at(now + kConnectPoll);
    return;
  }
  pollfd p{connecting_, POLLOUT, 0};
  if (poll(&p, 1, 0) > 0) {
    if (connect_result(connecting_) == 0) {
      const int fd = connecting_;
      // Cleared before the hand-over, so that the destructor does not close a descriptor that
      // FdLine now holds.
      connecting_ = -1;
      connected(fd);
    } else {
      give_up_connect();  // the next try comes a period later
    }
  } else if (now >= connect_deadline_) {
    give_up_connect();
  } else {
    set_retry_at(now + kConnectPoll);
  }
}

ssize_t TcpLine::write_some(const uint8_t* data, size_t n) {
  // MSG_NOSIGNAL makes a write to a closed connection fail with EPIPE instead of raising SIGPIPE.
  return ::send(fd(), data, n, MSG_NOSIGNAL);
}

std::string TcpLine::fault() const {
  std::string text = FdLine::fault();
  // The text spells out kReconnectPeriod, so the two have to change together.
  if (!text.empty()) text += "; reconnecting every second";
  return text;
}

}  // namespace host
