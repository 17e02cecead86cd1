/*
 * Runs a TcpLine against plain sockets on the loopback, with the test itself playing the far end.
 * The fixture listens on a port the kernel picks; a test opens the line to that address, then
 * calls accept_peer() to get the server side of the connection, and compares what goes in at one
 * end with what comes out at the other. Reconnecting is driven by the times passed to pump(), so
 * no test sleeps through the period. The remaining tests cover IPv6, the error texts of a failed
 * open and the splitting of addresses.
 */
#include "platform/host/tcp_line.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/line_test_util.h"

namespace {

using host::TcpLine;
using line_test::read_bytes;
using line_test::receive_bytes;
using line_test::send_text;
using line_test::wait_readable;

// A listening socket on the loopback plays the serial server.
class TcpLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener_, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener_, 4), 0);
    // The port was left at 0 for bind() to choose, so the real one has to be read back before the
    // address can be written.
    socklen_t length = sizeof a;
    ASSERT_EQ(getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length), 0);
    address_ = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  }
  void TearDown() override {
    if (peer_ >= 0) close(peer_);
    close(listener_);
  }
  // Takes the line's connection on the server side.
  bool accept_peer() {
    // Waiting first turns a connection that never comes into a failed assertion; accept4() alone
    // would block the test for good.
    if (!wait_readable(listener_)) return false;
    peer_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return peer_ >= 0;
  }

  // -1 means not open. TearDown() closes peer_ only if it is set, so a test that closes it early
  // must put -1 back, or the number is closed twice.
  int listener_ = -1, peer_ = -1;
  std::string address_;
};

TEST_F(TcpLineTest, BytesGoBothWaysAndTheModemLinesReadAsserted) {
  std::string error;
  auto line = TcpLine::open(address_, &error);
  ASSERT_TRUE(line) << error;
  ASSERT_TRUE(accept_peer());
  line->configure(0, {1200, 8, 'N', 1});
  line->set_modem(0, true, true);
  // No modem signals travel over this connection, so the inputs read as asserted for as long as it
  // is up.
  EXPECT_TRUE(line->cts(0));
  EXPECT_TRUE(line->dsr(0));
  EXPECT_EQ(line->fault(), "");

  // Opened without a protocol argument, the line passes 0xFF as an ordinary byte: six bytes
  // written, six received, none doubled or taken as a command.
  ASSERT_EQ(write(peer_, "RYRY\r\xff", 6), 6);
  EXPECT_EQ(receive_bytes(*line, 6), "RYRY\r\xff");
  send_text(*line, "DE JA1\r");
  EXPECT_EQ(read_bytes(peer_, 7), "DE JA1\r");
}

TEST_F(TcpLineTest, ADisconnectIsReportedAndTheLineReconnects) {
  std::string error;
  auto line = TcpLine::open(address_, &error);
  ASSERT_TRUE(line) << error;
  ASSERT_TRUE(accept_peer());
  ASSERT_EQ(write(peer_, "73", 2), 2);
  close(peer_);
  peer_ = -1;

  const int64_t t0 = 10 * host::kSecond;
  // Three bytes are asked for though two were sent, so the data alone does not satisfy the read
  // and the line gets to see the close.
  EXPECT_EQ(receive_bytes(*line, 3, t0), "73");  // what came before the close is kept
  EXPECT_EQ(line->fault(),
            "tcp:" + address_ + ": closed by the other end; reconnecting every second");
  EXPECT_FALSE(line->cts(t0));
  EXPECT_FALSE(line->dsr(t0));
  // With no descriptor to wait on, a caller has only next_event() to tell it when to pump again.
  EXPECT_EQ(line->wait_fd(), -1);
  EXPECT_EQ(line->next_event(t0), t0 + TcpLine::kReconnectPeriod);

  line->pump(t0 + TcpLine::kReconnectPeriod / 2);  // too early: no connect yet
  EXPECT_FALSE(wait_readable(listener_, 0));

  // Reconnecting takes two pumps: the one at t1 starts the connect, and the one kConnectPoll later
  // finds it done. Only then is up() expected to hold and the fault to be cleared.
  const int64_t t1 = t0 + TcpLine::kReconnectPeriod;
  line->pump(t1);
  ASSERT_TRUE(accept_peer());
  line->pump(t1 + TcpLine::kConnectPoll);
  ASSERT_TRUE(line->up()) << line->fault();
  EXPECT_EQ(line->fault(), "");
  EXPECT_TRUE(line->cts(t1));
  send_text(*line, "QRZ");
  EXPECT_EQ(read_bytes(peer_, 3), "QRZ");
}

TEST(TcpLineOpen, ReachesABracketedIpv6Address) {
  const int listener = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  // A host without IPv6 fails at socket() or at bind(), and either one skips the test; the
  // descriptor is closed only if there was one.
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (listener >= 0) close(listener);
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t length = sizeof a;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length), 0);
  std::string error;
  auto line = TcpLine::open("[::1]:" + std::to_string(ntohs(a.sin6_port)), &error);
  ASSERT_TRUE(line) << error;
  ASSERT_TRUE(wait_readable(listener));
  const int peer = accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  send_text(*line, "V6");
  EXPECT_EQ(read_bytes(peer, 2), "V6");
  close(peer);
  close(listener);
}

TEST(TcpLineOpen, FailuresSayWhy) {
  // A port bound but not listening is refused; held bound, no other
  // process can start listening on it meanwhile.
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t length = sizeof a;
  ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &length), 0);
  const std::string refused = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));

  // The refused connection reports the system's reason, while a malformed address (no port, or a
  // bracket never closed) is reported with the forms accepted. In each case open() returns null.
  const struct {
    std::string address, error;
  } cases[] = {
      {refused, "cannot connect to " + refused + ": " + std::strerror(ECONNREFUSED)},
      {"localhost", "bad TCP address \"localhost\" (HOST:PORT or [IPV6]:PORT)"},
      {"[::1:5000", "bad TCP address \"[::1:5000\" (HOST:PORT or [IPV6]:PORT)"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(TcpLine::open(c.address, &error), nullptr) << c.address;
    EXPECT_EQ(error, c.error);
  }
  close(s);
}

// The host comes back without its brackets. An IPv6 address needs them, as in ::1:23 the port
// could not be told from the address. The port must be a whole decimal number from 1 to 65535, so
// 0, 65536, 23x and a service name are refused.
TEST(SplitHostPort, TakesNamesIpv4AndBracketedIpv6) {
  const struct {
    const char* text;
    const char *host, *port;  // null: refused
  } cases[] = {
      {"localhost:2000", "localhost", "2000"},
      {"192.168.1.5:4001", "192.168.1.5", "4001"},
      {"[::1]:7000", "::1", "7000"},
      {"[fe80::1%eth0]:23", "fe80::1%eth0", "23"},
      {"tnc.example.net:65535", "tnc.example.net", "65535"},
      {"", nullptr, nullptr},
      {"host", nullptr, nullptr},
      {"host:", nullptr, nullptr},
      {":23", nullptr, nullptr},
      {"::1:23", nullptr, nullptr},
      {"[::1]23", nullptr, nullptr},
      {"[::1]:", nullptr, nullptr},
      {"[]:23", nullptr, nullptr},
      {"host:0", nullptr, nullptr},
      {"host:65536", nullptr, nullptr},
      {"host:23x", nullptr, nullptr},
      {"host:telnet", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    std::string host = "-", port = "-";
    const bool ok = host::split_host_port(c.text, &host, &port);
    EXPECT_EQ(ok, c.host != nullptr) << c.text;
    // Checking c.host as well keeps a wrongly accepted text from being compared with a null
    // pointer; the EXPECT_EQ above has already recorded that failure.
    if (ok && c.host) {
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(port, c.port);
    }
  }
}

}  // namespace
