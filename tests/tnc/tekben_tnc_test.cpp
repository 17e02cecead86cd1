// tekben-tnc as a process: every wait is a bounded poll() on a descriptor,
// never a fixed sleep.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kPatienceMs = 30000;  // longer than any pause of the band, on a loaded machine too

struct Child {
  pid_t pid = -1;
  int out = -1;  // its standard output and error
};

Child start(std::vector<std::string> args) {
  int pipe_fds[2];
  EXPECT_EQ(pipe(pipe_fds), 0);
  args.insert(args.begin(), TEKBEN_TNC);
  Child child;
  child.pid = fork();
  if (child.pid == 0) {
    dup2(pipe_fds[1], 1);
    dup2(pipe_fds[1], 2);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  child.out = pipe_fds[0];
  return child;
}

// Reads from `fd` until `text` has come (true) or the patience ran out or
// the descriptor closed (false); everything read goes into *got.
bool read_until(int fd, const std::string& text, std::string* got) {
  while (got->find(text) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kPatienceMs) <= 0) return false;
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    got->append(buffer, static_cast<size_t>(n));
  }
  return true;
}

// Where it serves: the rest of the "TNC on " line.
std::string where(const Child& child, std::string* out) {
  if (!read_until(child.out, "TNC on ", out)) return {};
  read_until(child.out, "\n", out);
  const size_t at = out->find("TNC on ") + 7;
  return out->substr(at, out->find('\n', at) - at);
}

// Ends it with `signal` and returns its exit status (-1: did not end).
int stop(Child* child, int signal) {
  kill(child->pid, signal);
  std::string rest;
  read_until(child->out, "\x01never", &rest);  // until its end closes the pipe
  close(child->out);
  int status = 0;
  if (waitpid(child->pid, &status, 0) != child->pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs it to its end; its exit status (-1: it did not exit), all it said
// in *out.
int run_to_end(std::vector<std::string> args, std::string* out) {
  Child child = start(std::move(args));
  read_until(child.out, "\x01never", out);
  close(child.out);
  int status = 0;
  if (waitpid(child.pid, &status, 0) != child.pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

void send(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

TEST(TekbenTnc, ServesAPtyAndReportsTheAir) {
  char air_path[] = "/tmp/tekben-tnc-air-XXXXXX";
  const int air_fd = mkstemp(air_path);
  ASSERT_GE(air_fd, 0);
  close(air_fd);
  Child child = start({"--seed", "5", "--mycall", "ja1abc", "--air", air_path});
  std::string out;
  const std::string path = where(child, &out);
  ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << out;
  EXPECT_NE(out.find("tekben-tnc: seed 5\n"), std::string::npos) << out;

  const int tty = open(path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(tty, 0);
  termios t{};
  ASSERT_EQ(tcgetattr(tty, &t), 0);
  cfmakeraw(&t);
  ASSERT_EQ(tcsetattr(tty, TCSANOW, &t), 0);

  std::string got;
  send(tty, "\x03MYCALL\rRBAUD 300\rBOGUS\r");
  EXPECT_TRUE(read_until(tty, "?EH\r\ncmd:", &got)) << got;
  EXPECT_NE(got.find("MYCALL JA1ABC\r\ncmd:"), std::string::npos) << got;
  EXPECT_NE(got.find("RBAUD was 45.45\r\ncmd:"), std::string::npos) << got;

  send(tty, "K\r\x14" "CQ CQ DE JA1ABC K\r\x04\\\\\\");
  // The answer to the CQ comes after the transmitter went off, so by then
  // the report holds the whole transmission.
  got.clear();
  EXPECT_TRUE(read_until(tty, " K\r\n", &got)) << got;
  EXPECT_NE(got.find("JA1ABC DE "), std::string::npos) << got;
  std::string report;
  {
    std::ifstream in(air_path);
    std::stringstream text;
    text << in.rdbuf();
    report = text.str();
  }
  EXPECT_NE(report.find(" TX-ON\n"), std::string::npos) << report;
  EXPECT_NE(report.find(" TX CQ CQ DE JA1ABC K\n"), std::string::npos) << report;
  EXPECT_NE(report.find(" TX-OFF\n"), std::string::npos) << report;

  close(tty);
  EXPECT_EQ(stop(&child, SIGTERM), 0);
  unlink(air_path);
}

int connect_to(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(TekbenTnc, ServesTcpOneClientAfterAnother) {
  Child child = start({"--tcp", "0", "--seed", "1"});
  std::string out;
  const std::string address = where(child, &out);
  ASSERT_EQ(address.rfind("127.0.0.1:", 0), 0u) << out;
  const int port = std::atoi(address.c_str() + 10);
  for (int round = 0; round < 2; ++round) {
    const int fd = connect_to(port);
    ASSERT_GE(fd, 0) << round;
    std::string got;
    send(fd, "\x03SHIFT\r");
    EXPECT_TRUE(read_until(fd, "SHIFT 170\r\ncmd:", &got)) << round << ": " << got;
    if (round == 0) {
      // A second client meanwhile is told why and closed; the first goes on.
      const int second = connect_to(port);
      ASSERT_GE(second, 0);
      const timeval patience{10, 0};  // left in the backlog, it would never hear a word
      setsockopt(second, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
      std::string refusal;
      char buffer[128];
      for (ssize_t n; (n = read(second, buffer, sizeof buffer)) > 0;) refusal.append(buffer, static_cast<size_t>(n));
      EXPECT_EQ(refusal, "tekben-tnc: busy: another client is connected\r\n");  // then end of file
      close(second);
      got.clear();
      send(fd, "SHIFT\r");
      EXPECT_TRUE(read_until(fd, "SHIFT 170\r\ncmd:", &got)) << got;
    }
    close(fd);
  }
  EXPECT_EQ(stop(&child, SIGINT), 0);
}

TEST(TekbenTnc, SaysHowToCallIt) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"--help"}, 0, "Usage: tekben-tnc"},
      {{"--tcp"}, 2, "tekben-tnc: --tcp takes a port number, 0 to 65535\nTry 'tekben-tnc --help'.\n"},
      {{"--tcp", "65536"}, 2, "tekben-tnc: --tcp takes a port number"},
      {{"--seed", "x"}, 2, "tekben-tnc: --seed takes a number"},
      {{"--mycall", "599"}, 2, "tekben-tnc: --mycall needs your call sign"},
      {{"--loud"}, 2, "tekben-tnc: unknown option --loud"},
      {{"ttyS0"}, 2, "tekben-tnc: no arguments but options: ttyS0"},
      {{"--audio", "--ptt"}, 2, "tekben-tnc: --ptt needs none, vox"},
      // Checked before anything opens, with a sound card and without.
      {{"--audio", "--ptt", "xyz"}, 2, "tekben-tnc: --ptt: bad PTT \"xyz\""},
      {{"--ptt", "hamlib:IC7300:/dev/ttyUSB0"}, 2, "tekben-tnc: --ptt: bad Hamlib rig model \"IC7300\""},
      {{"--ptt", "vox"}, 2, "tekben-tnc: --ptt keys the sound-card TNC's transmitter: it needs --audio"},
      // The PTT is opened first, so this fails alike with a sound card and without.
      {{"--audio=USB", "--ptt", "dtr:/nonexistent/ttyUSB0"}, 1,
       "tekben-tnc: cannot open /nonexistent/ttyUSB0: No such file or directory"},
      {{"--check"}, 2, "--check checks a sound card: it needs --audio"},
      {{"--audio", "--ptt", "dtr:/nonexistent/ttyUSB0", "--check"}, 1,
       "tekben-tnc: cannot open /nonexistent/ttyUSB0: No such file or directory"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(run_to_end(c.args, &out), c.status) << c.args[0];
    EXPECT_NE(out.find(c.says), std::string::npos) << c.args[0];
  }
}

// The set-up check on a real sound device: both steps run and say what
// they found; the null sink's monitor hears nothing before the tone, which
// the check names as a level too low.
TEST(TekbenTnc, ChecksTheSetUpOnASoundDevice) {
  const char* sound = std::getenv("TEKBEN_TEST_SOUND");
  if (!sound || std::string(sound) != "device") GTEST_SKIP() << "TEKBEN_TEST_SOUND is not device";
  std::string out;
  const int status = run_to_end({"--audio=pulse", "--ptt", "vox", "--check"}, &out);
  for (const char* step : {"checking sound card pulse", "check 1 of 2: listening for 5 seconds", "  level: peak ",
                           "check 2 of 2: keying the transmitter (PTT vox) for 1 second", "released\n  ok\n"})
    EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
  EXPECT_EQ(status, out.find("the check passed") != std::string::npos ? 0 : 1) << out;
}

// Two sound-card TNCs as programs on one PulseAudio null sink, each
// hearing what the other plays: a QSO through real capture and playback.
// Only where the run says there is a sound device.
TEST(TekbenTnc, TwoOnASoundDeviceMakeAQso) {
  const char* sound = std::getenv("TEKBEN_TEST_SOUND");
  if (!sound || std::string(sound) != "device") GTEST_SKIP() << "TEKBEN_TEST_SOUND is not device";
  Child a = start({"--audio=pulse", "--ptt", "vox"});
  Child b = start({"--audio=pulse", "--ptt", "vox"});
  // A failed assertion leaves no TNC running.
  struct Reaper {
    Child* children[2];
    ~Reaper() {
      for (Child* c : children)
        if (c->pid > 0 && waitpid(c->pid, nullptr, WNOHANG) == 0) stop(c, SIGKILL);
    }
  } reaper{{&a, &b}};
  std::string out_a, out_b;
  const std::string path_a = where(a, &out_a), path_b = where(b, &out_b);
  ASSERT_EQ(path_a.rfind("/dev/pts/", 0), 0u) << out_a;
  ASSERT_EQ(path_b.rfind("/dev/pts/", 0), 0u) << out_b;
  EXPECT_NE(out_a.find("tekben-tnc: sound card pulse, PTT vox\n"), std::string::npos) << out_a;
  int tty[2];
  for (int i = 0; i < 2; ++i) {
    tty[i] = open((i ? path_b : path_a).c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(tty[i], 0);
    termios t{};
    ASSERT_EQ(tcgetattr(tty[i], &t), 0);
    cfmakeraw(&t);
    ASSERT_EQ(tcsetattr(tty[i], TCSANOW, &t), 0);
    std::string got;
    send(tty[i], "\x03" "ECHO OFF\rK\r");
    ASSERT_TRUE(read_until(tty[i], "ECHO was ON\r\ncmd:", &got)) << got;
  }
  const struct {
    int from;
    const char* text;
  } overs[] = {
      {0, "CQ CQ CQ DE JA1ABC JA1ABC K\r"},
      {1, "JA1ABC DE JH1XYZ UR 599 599 K\r"},
  };
  for (const auto& over : overs) {
    SCOPED_TRACE(over.text);
    std::string heard;
    send(tty[over.from], std::string("\x14") + over.text + "\x04\\\\\\");
    std::string line = over.text;
    line.back() = '\r';
    EXPECT_TRUE(read_until(tty[1 - over.from], line + "\n", &heard)) << heard;
  }
  for (int fd : tty) close(fd);
  EXPECT_EQ(stop(&a, SIGTERM), 0);
  EXPECT_EQ(stop(&b, SIGHUP), 0);
}

}  // namespace
