// TCP to a remote serial server: "HOST:PORT", where HOST is a name, an IPv4
// address or an IPv6 address in brackets.  Three protocols:
//   kRaw      the line's bytes as they are (ser2net's "tcp" accepter)
//   kTelnet   telnet, the data escaped (ser2net's "telnet")
//   kRfc2217  telnet with the COM-PORT-OPTION (ser2net's "telnet(rfc2217)"):
//             the speed and framing the program sets and DTR and RTS go to
//             the server's port, CTS and DSR come from its modem-state
//             reports (telnet.h)
//
// Principles of operation:
// - open() resolves the name once and connects, waiting at most
//   kConnectTimeout; the socket is non-blocking from then on, with
//   TCP_NODELAY so that single bytes go out at once.
// - Raw and telnet: the server owns the serial port's settings, configure()
//   and set_modem() have nothing to do.  CTS and DSR read as asserted while
//   connected and as withheld while not, so the program holds its output.
//   RFC 2217: the settings and DTR/RTS are sent at every connect and every
//   change; CTS and DSR are as the server last reported them (asserted
//   until its first report).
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
#include "platform/host/telnet.h"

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
  enum class Protocol : uint8_t { kRaw, kTelnet, kRfc2217 };
  static std::unique_ptr<TcpLine> open(const std::string& host_port, std::string* error,
                                       Protocol protocol = Protocol::kRaw);
  ~TcpLine() override;

  void configure(int64_t now, const LineSettings& settings) override;
  void set_modem(int64_t now, bool dtr, bool rts) override;
  bool cts(int64_t) override { return modem_line(telnet::kModemCts); }
  bool dsr(int64_t) override { return modem_line(telnet::kModemDsr); }
  void send(int64_t now, uint8_t byte) override;
  void pump(int64_t now) override;
  std::string fault() const override;
  const TelnetSession& session() const { return session_; }

 protected:
  void reconnect(int64_t now) override;
  ssize_t write_some(const uint8_t* data, size_t n) override;
  void decode(const uint8_t* data, size_t n) override;

 private:
  struct Address {
    int family, socktype, protocol;
    sockaddr_storage addr;
    socklen_t length;
  };
  TcpLine(const std::string& host_port, Protocol protocol)
      : host_port_(host_port), protocol_(protocol), session_(protocol == Protocol::kRfc2217) {}
  void connected(int fd);
  void give_up_connect();
  bool modem_line(uint8_t bit) const;
  void send_raw(const std::string& bytes);

  std::string host_port_;
  std::vector<Address> addresses_;
  size_t next_address_ = 0;
  int connecting_ = -1;  // a connect in progress, while down
  int64_t connect_deadline_ = 0;
  Protocol protocol_;
  TelnetSession session_;
  LineSettings settings_;
  bool dtr_ = false, rts_ = false;
  int64_t now_ = 0;  // the last time the machine gave
};

}  // namespace host
