// The telnet and RFC 2217 side of a remote port: the session's bytes, and a
// TcpLine against a real ser2net on 127.0.0.1 serving a kernel pty.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/host/line_test_util.h"
#include "platform/host/tcp_line.h"
#include "platform/host/telnet.h"
#include "support/listening_port.h"
#include "support/temp_dir.h"

namespace {

using namespace host::telnet;

std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

// Feeds `in` to the session: the data bytes and the replies.
std::pair<std::string, std::string> feed(host::TelnetSession& session, const std::string& in) {
  std::string data, reply;
  for (char c : in) {
    uint8_t byte;
    if (session.decode(static_cast<uint8_t>(c), &byte, &reply)) data.push_back(static_cast<char>(byte));
  }
  return {data, reply};
}

TEST(TelnetSession, TheStartOffersBinaryAndSetsThePort) {
  host::TelnetSession session(true);
  const std::string start = session.start({1200, 8, 'N', 1}, true, false);
  const struct {
    const char* what;
    std::string part;
  } parts[] = {
      {"WILL COM-PORT-OPTION", bytes({kIac, kWill, kComPort})},
      {"WILL BINARY", bytes({kIac, kWill, kBinary})},
      {"DO BINARY", bytes({kIac, kDo, kBinary})},
      {"1200 baud", bytes({kIac, kSb, kComPort, kSetBaudRate, 0, 0, 4, 0xB0, kIac, kSe})},
      {"8 data bits", bytes({kIac, kSb, kComPort, kSetDataSize, 8, kIac, kSe})},
      {"no parity", bytes({kIac, kSb, kComPort, kSetParity, 1, kIac, kSe})},
      {"1 stop bit", bytes({kIac, kSb, kComPort, kSetStopSize, 1, kIac, kSe})},
      {"DTR on", bytes({kIac, kSb, kComPort, kSetControl, kDtrOn, kIac, kSe})},
      {"RTS off", bytes({kIac, kSb, kComPort, kSetControl, kRtsOff, kIac, kSe})},
  };
  for (const auto& p : parts) EXPECT_NE(start.find(p.part), std::string::npos) << p.what;
  EXPECT_EQ(session.settings({9600, 7, 'E', 2}),
            bytes({kIac, kSb, kComPort, kSetBaudRate, 0, 0, 0x25, 0x80, kIac, kSe, kIac, kSb, kComPort,
                   kSetDataSize, 7, kIac, kSe, kIac, kSb, kComPort, kSetParity, 3, kIac, kSe, kIac, kSb,
                   kComPort, kSetStopSize, 2, kIac, kSe}));
  // A speed whose bytes hold 255 doubles it inside the subnegotiation.
  EXPECT_NE(session.settings({255, 8, 'O', 1}).find(bytes({0, 0, 0, kIac, kIac, kIac, kSe})), std::string::npos);
  host::TelnetSession plain(false);
  EXPECT_EQ(plain.start({1200, 8, 'N', 1}, true, true).find(bytes({kIac, kWill, kComPort})), std::string::npos);
  EXPECT_TRUE(plain.settings({1200, 8, 'N', 1}).empty());
  EXPECT_TRUE(plain.control(true, true).empty());
}

TEST(TelnetSession, DataBytesOptionsAndReports) {
  host::TelnetSession session(true);
  session.start({1200, 8, 'N', 1}, true, true);
  std::string out;
  session.encode(0xFF, &out);
  session.encode('\r', &out);
  EXPECT_EQ(out, bytes({0xFF, 0xFF, '\r'})) << "binary from the first byte";
  // Before BINARY from the server a CR NUL is a CR.
  EXPECT_EQ(feed(session, bytes({'a', '\r', 0, 'b'})).first, "a\rb");
  const auto [data, reply] = feed(session, bytes({kIac, kDo, kBinary, kIac, kWill, kBinary, kIac, kDo, 1,
                                                   kIac, kDo, 1, kIac, kWill, 24, 'x', kIac, kIac, '\r', 0}));
  EXPECT_EQ(data, bytes({'x', 0xFF, '\r', 0})) << "in BINARY every byte is data";
  EXPECT_EQ(reply, bytes({kIac, kWont, 1, kIac, kDont, 24})) << "unknown options refused, once";
  EXPECT_EQ(session.modem_state(), -1);
  feed(session, bytes({kIac, kSb, kComPort, kNotifyModemState + kServerOffset, 0x30, kIac, kSe}));
  EXPECT_EQ(session.modem_state(), 0x30);
  feed(session, bytes({kIac, kSb, kComPort, kSetBaudRate + kServerOffset, 0, 0, 0x25, 0x80, kIac, kSe}));
  EXPECT_EQ(session.server_value(kSetBaudRate), 9600u);
  // A report with a doubled IAC inside, and a long unknown one, leave the data alone.
  const std::string after = feed(session, bytes({kIac, kSb, kComPort, kNotifyModemState + kServerOffset,
                                                 kIac, kIac, kIac, kSe, 'y'})).first;
  EXPECT_EQ(after, "y");
  EXPECT_EQ(session.modem_state(), 0xFF);
  EXPECT_EQ(feed(session, std::string(1, static_cast<char>(kIac)) + static_cast<char>(kSb) +
                              std::string(500, 'z') + bytes({kIac, kSe, 'q'})).first, "q");
}

// ser2net 4 serving a pty on a port of 127.0.0.1 it chose itself, with the accepter
// `accepter()` names.
class Ser2netTest : public ::testing::Test {
 protected:
  virtual const char* accepter() const { return "telnet(rfc2217)"; }
  void SetUp() override {
    if (std::system("command -v ser2net >/dev/null 2>&1") != 0) GTEST_SKIP() << "ser2net is not installed";
    char name[128];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    std::ofstream(dir_.path() / "ser2net.yaml")
        << "connection: &tnc\n"
           "  accepter: " << accepter() << ",tcp,127.0.0.1,0\n"
           "  connector: serialdev," << name << ",9600n81,local\n";
    pid_ = fork();
    if (pid_ == 0) {
      const std::string config = (dir_.path() / "ser2net.yaml").string();
      const std::string pid_file = (dir_.path() / "ser2net.pid").string();
      const int null = ::open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      execlp("ser2net", "ser2net", "-n", "-c", config.c_str(), "-P", pid_file.c_str(), nullptr);
      _exit(127);
    }
    port_ = test_support::listening_port(pid_);
    ASSERT_GT(port_, 0) << "ser2net did not start";
  }
  void TearDown() override {
    line_.reset();
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  bool connect(host::TcpLine::Protocol protocol) {
    std::string error;
    line_ = host::TcpLine::open("127.0.0.1:" + std::to_string(port_), &error, protocol);
    return line_ != nullptr;
  }
  // Pumps the line until `done` holds or nothing more comes in time.
  template <class Done>
  bool pump_until(Done done) {
    while (!done()) {
      line_->pump(0);
      if (done()) break;
      if (!line_test::wait_readable(line_->wait_fd())) return false;
    }
    return true;
  }
  // Every byte both ways, 0xFF, CR and NUL included.
  void expect_every_byte_both_ways() {
    const std::string text("CQ DE JA1ABC\r\n\xff\x00\x7f\r", 18);
    line_test::send_text(*line_, text);
    EXPECT_EQ(line_test::read_bytes(master_, text.size()), text);
    const std::string reply("JA1ABC DE JH1XYZ\r\n\xff\r\x00", 21);
    ASSERT_EQ(::write(master_, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
    EXPECT_EQ(line_test::receive_bytes(*line_, reply.size()), reply);
  }
  termios port_settings() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  test_support::TempDir dir_;
  int master_ = -1, slave_ = -1, port_ = 0;
  pid_t pid_ = -1;
  std::unique_ptr<host::TcpLine> line_;
};

TEST_F(Ser2netTest, SpeedFramingDataAndModemStateThroughRfc2217) {
  ASSERT_TRUE(connect(host::TcpLine::Protocol::kRfc2217));
  // The framing a pty cannot keep (it is always 8 bits, no parity) is
  // checked as the server answers it.
  const struct {
    host::LineSettings settings;
    speed_t speed;
    uint32_t parity;
    tcflag_t stop;
  } cases[] = {
      {{1200, 8, 'N', 1}, B1200, 1, 0},
      {{9600, 7, 'E', 2}, B9600, 3, CSTOPB},
      {{2400, 8, 'O', 1}, B2400, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings.baud);
    line_->configure(0, c.settings);
    // The server answers each setting with what its port now runs; the
    // answers come as it gets to them.
    const host::TelnetSession& s = line_->session();
    ASSERT_TRUE(pump_until([&] {
      return s.server_value(kSetBaudRate) == uint32_t(c.settings.baud) &&
             s.server_value(kSetDataSize) == uint32_t(c.settings.data_bits) &&
             s.server_value(kSetParity) == c.parity &&
             s.server_value(kSetStopSize) == uint32_t(c.settings.stop_bits);
    })) << s.server_value(kSetBaudRate) << " " << s.server_value(kSetDataSize) << " "
        << s.server_value(kSetParity) << " " << s.server_value(kSetStopSize);
    const termios t = port_settings();
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(t.c_cflag & CSTOPB, c.stop);
  }
  line_->configure(0, {1200, 8, 'N', 1});
  expect_every_byte_both_ways();
  // A pty has no modem lines: ser2net reports CTS and DSR withheld, and
  // the line says so.
  ASSERT_TRUE(pump_until([&] { return line_->session().modem_state() >= 0; }));
  EXPECT_FALSE(line_->cts(0));
  EXPECT_FALSE(line_->dsr(0));
  line_->set_modem(0, true, true);  // taken by the server without a word
  EXPECT_EQ(line_->fault(), "");
}

class Ser2netTelnetTest : public Ser2netTest {
 protected:
  const char* accepter() const override { return "telnet"; }
};

TEST_F(Ser2netTelnetTest, PlainTelnetCarriesEveryByteAndLeavesThePortAlone) {
  ASSERT_TRUE(connect(host::TcpLine::Protocol::kTelnet));
  line_->configure(0, {1200, 8, 'N', 1});  // the server's port keeps its 9600
  expect_every_byte_both_ways();
  const termios t = port_settings();
  EXPECT_EQ(cfgetospeed(&t), B9600);
  EXPECT_TRUE(line_->cts(0));
}

}  // namespace
