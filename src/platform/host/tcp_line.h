// TCP to a remote serial server that passes the line's bytes through as
// they are (ser2net in raw mode, say): "HOST:PORT", where HOST is a name, an
// IPv4 address or an IPv6 address in brackets.
//
// Principles of operation:
// - open() resolves the name once and connects, waiting at most
//   kConnectTimeout; the socket is non-blocking from then on, with
//   TCP_NODELAY so that single bytes go out at once.
// - The server owns the serial port's settings: configure() and
//   set_modem() have nothing to do.  CTS and DSR read as asserted while
//   connected and as withheld while not, so the program holds its output.
// - When the server closes or the connection fails, fault() says so and
//   every kReconnectPeriod the line tries the next address of the name; the
//   connect runs in the background and pump() looks at it (next_event()
//   asks for a look every 100 ms) until it is up or kConnectTimeout passes.
#pragma once
#include <sys/socket.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/fd_line.h"

namespace host {

// Splits "HOST:PORT" or "[IPV6]:PORT"; false unless both parts are there
// and PORT is a number 1..65535.
bool split_host_port(std::string_view text, std::string* host, std::string* port);

class TcpLine final : public FdLine {
 public:
  static constexpr int64_t kConnectTimeout = 3 * kSecond;
  static constexpr int64_t kReconnectPeriod = kSecond;
  static constexpr int64_t kConnectPoll = 100 * kMillisecond;

  // Null on failure, with *error: "bad TCP address ...", "cannot resolve
  // HOST: <reason>", "cannot connect to HOST:PORT: <reason>".
  static std::unique_ptr<TcpLine> open(const std::string& host_port, std::string* error);
  ~TcpLine() override;

  void configure(int64_t, const LineSettings&) override {}
  void set_modem(int64_t, bool, bool) override {}
  bool cts(int64_t) override { return up(); }
  bool dsr(int64_t) override { return up(); }
  std::string fault() const override;

 protected:
  void reconnect(int64_t now) override;
  ssize_t write_some(const uint8_t* data, size_t n) override;

 private:
  struct Address {
    int family, socktype, protocol;
    sockaddr_storage addr;
    socklen_t length;
  };
  explicit TcpLine(const std::string& host_port) : host_port_(host_port) {}
  void connected(int fd);
  void give_up_connect();

  std::string host_port_;
  std::vector<Address> addresses_;
  size_t next_address_ = 0;
  int connecting_ = -1;  // a connect in progress, while down
  int64_t connect_deadline_ = 0;
};

}  // namespace host
