/*
 * Opens lines by name through host::open_line and checks which concrete class comes back, or which
 * message does. The first test gives it real endpoints to open, a pseudo-terminal pair and a
 * listening loopback socket, so no hardware is needed. The second opens the simulator's contest
 * band with a clock and a directory, and reads the truth file it leaves there. The last goes
 * through names that must fail, where the result is null and the error text says why.
 */
#include "wiring/line_factory.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host/null_line.h"
#include "platform/host/pty_line.h"
#include "platform/host/tcp_line.h"
#include "platform/host/termios_line.h"
#include "support/temp_dir.h"
#include "tnc/tnc_line.h"

namespace {

TEST(OpenLine, PicksTheLineByItsName) {
  int master, slave;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  // The port stays zero, so bind picks a free one and getsockname below reads it back for the TCP
  // names.
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Nobody calls accept: the kernel completes the three connections below in the backlog of 4.
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t length = sizeof a;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length), 0);

  // The stale text shows that a successful open with nothing to tell empties the note.
  std::string error, note = "stale";
  auto line = host::open_line("null", &error, &note);
  EXPECT_NE(dynamic_cast<host::NullLine*>(line.get()), nullptr);
  EXPECT_EQ(note, "");

  // The name is the slave's path, a real terminal device; the master stays open until the end so
  // that the slave isn't hung up.
  line = host::open_line(name, &error, &note);
  EXPECT_NE(dynamic_cast<host::TermiosLine*>(line.get()), nullptr) << error;

  for (const char* scheme : {"tcp:", "rfc2217://", "telnet://"}) {
    line = host::open_line(scheme + std::string("127.0.0.1:") + std::to_string(ntohs(a.sin_port)), &error, &note);
    EXPECT_NE(dynamic_cast<host::TcpLine*>(line.get()), nullptr) << scheme << " " << error;
  }

  line = host::open_line("pty", &error, &note);
  // Borrowed from line, so pty is valid only until line is assigned again below.
  auto* pty = dynamic_cast<host::PtyLine*>(line.get());
  ASSERT_NE(pty, nullptr) << error;
  EXPECT_EQ(note, "TNC line on " + pty->path());
  line = host::open_line("pty", &error, nullptr);  // the note is optional
  EXPECT_NE(line, nullptr);

  // 0x2a is 2 * 16 + 10 = 42: hexadecimal is taken, and the note gives the seed in decimal.
  setenv("TEKBEN_SIM_SEED", "0x2a", 1);
  line = host::open_line("sim", &error, &note);
  EXPECT_NE(dynamic_cast<tnc::SimLine*>(line.get()), nullptr) << error;
  EXPECT_EQ(note, "built-in TNC simulator, seed 42");
  setenv("TEKBEN_SIM_SEED", "forty-two", 1);
  EXPECT_EQ(host::open_line("sim", &error, nullptr), nullptr);
  EXPECT_EQ(error, "bad TEKBEN_SIM_SEED \"forty-two\" (a whole number)");
  unsetenv("TEKBEN_SIM_SEED");
  line = host::open_line("sim", &error, &note);  // a seed from the time of day
  EXPECT_NE(line, nullptr);
  // This seed varies from run to run, so only the start of the note is compared.
  EXPECT_EQ(note.rfind("built-in TNC simulator, seed ", 0), 0u) << note;

  close(listener);
  close(master);
  close(slave);
}

TEST(OpenLine, AContestOnTheSimulatorKeepsItsTruthBesideTheDaysLog) {
  // Declared first and so destroyed last, after the line that writes its truth file here and the
  // clock.
  test_support::TempDir dir;
  host::VirtualClock clock(host::LocalTime{2026, 12, 21, 1, 9, 30, 0, 0});
  host::LineContext context;
  context.clock = &clock;
  context.directory = dir.string();
  std::string error, note;
  auto line = host::open_line("sim:contest,seed=7,rate=4", &error, &note, "none", &context);
  ASSERT_NE(line, nullptr) << error;
  EXPECT_EQ(note, "built-in TNC simulator, contest band, seed 7, truth in 261221.truth");
  EXPECT_EQ(context.truth_path, dir.string() + "/261221.truth");
  // The line is still open, so its first record must have reached the file already.
  std::ifstream in(context.truth_path);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "{\"at\":\"2026-12-21 09:30:00.000\",\"kind\":\"band\",\"seed\":7,\"settings\":\"contest,seed=7,rate=4\"}");

  struct Case {
    const char* port;
    const char* error;
  };
  const Case bad[] = {{"sim:contest,rate=fast", "bad simulator setting \"rate=fast\" (callers a minute, 0 to 60)"},
                      {"sim:loud", "unknown simulator setting \"loud\" (audio, contest, snr=, fading=, neighbour=, "
                                   "rate=, exchange=, minutes=, seed=)"}};
  for (const Case& c : bad) {
    SCOPED_TRACE(c.port);
    EXPECT_EQ(host::open_line(c.port, &error, &note, "none", &context), nullptr);
    EXPECT_EQ(error, c.error);
  }
}

TEST(OpenLine, FailuresSayWhy) {
  const struct {
    std::string port, ptt, error;
  } cases[] = {
      {"", "none", "no line named"},
      {"tcp:nowhere", "none", "bad TCP address \"nowhere\" (HOST:PORT or [IPV6]:PORT)"},
      {"rfc2217://nowhere", "none", "bad TCP address \"nowhere\" (HOST:PORT or [IPV6]:PORT)"},
      {"telnet://[::1]", "none", "bad TCP address \"[::1]\" (HOST:PORT or [IPV6]:PORT)"},
      {"/dev/serial/by-id/none", "none",
       std::string("cannot open /dev/serial/by-id/none: ") + std::strerror(ENOENT)},
      // The PTT is opened before the sound card, so these fail the same
      // with a sound card and without.
      {"audio", "rts", "bad PTT \"rts\" (none, vox, rts:DEVICE, dtr:DEVICE or hamlib:MODEL:DEVICE)"},
      {"audio:USB Audio CODEC", "rts:/nonexistent/ttyUSB0",
       std::string("cannot open /nonexistent/ttyUSB0: ") + std::strerror(ENOENT)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    // Fresh for each case, so a message left by the one before can't satisfy the check.
    std::string error;
    EXPECT_EQ(host::open_line(c.port, &error, nullptr, c.ptt), nullptr);
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
