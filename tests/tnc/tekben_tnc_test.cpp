// tekben-tnc as a process: every wait is a bounded poll() on a descriptor,
// never a fixed sleep.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "support/rig_server.h"
#include "support/tmux_pane.h"

namespace {

constexpr int kPatienceMs = 30000;  // longer than any pause of the band, on a loaded machine too

struct Child {
  pid_t pid = -1;
  int out = -1;  // its standard output and error
};

// `env`: NAME=VALUE settings added to its environment.
Child start(std::vector<std::string> args, std::vector<std::string> env = {}) {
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
    for (std::string& setting : env) putenv(setting.data());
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

// A failed assertion leaves no TNC running: those still running are killed.
struct Reaper {
  std::vector<Child*> children;
  ~Reaper() {
    for (Child* c : children)
      if (c->pid > 0 && waitpid(c->pid, nullptr, WNOHANG) == 0) stop(c, SIGKILL);
  }
};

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

// --rig: each change of the rig's frequency on standard error, as the
// operator tunes; a rig that is not there stops the start.
TEST(TekbenTnc, ReadsTheRig) {
  test_support::RigServer rig;
  if (rig.ask("f").empty()) GTEST_SKIP() << "rigctld (libhamlib-utils) does not answer";
  ASSERT_EQ(rig.ask("F 14080000"), "RPRT 0");
  ASSERT_EQ(rig.ask("M PKTUSB 0"), "RPRT 0");
  Child child = start({"--tcp", "0", "--seed", "1", "--rig", "hamlib:2:" + rig.address()});
  std::string out;
  EXPECT_TRUE(read_until(child.out, "tekben-tnc: rig 14.080.000 PKTUSB\n", &out)) << out;
  ASSERT_EQ(rig.ask("F 7040000"), "RPRT 0");
  EXPECT_TRUE(read_until(child.out, "tekben-tnc: rig 7.040.000 PKTUSB\n", &out)) << out;
  EXPECT_EQ(stop(&child, SIGINT), 0);
  std::string said;
  EXPECT_EQ(run_to_end({"--tcp", "0", "--rig", "hamlib:2:127.0.0.1:1"}, &said), 1);
  EXPECT_NE(said.find("tekben-tnc: cannot open rig 2 on 127.0.0.1:1"), std::string::npos) << said;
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
      {{"--band"}, 2, "tekben-tnc: --band needs its settings"},
      {{"--band", "contest,loud"}, 2, "tekben-tnc: unknown simulator setting \"loud\""},
      {{"--band", "audio", "--audio"}, 2, "tekben-tnc: --band sets the simulator's band: not with --audio"},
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
      {{"--monitor"}, 2, "tekben-tnc: --monitor shows a sound card's band: it needs --audio"},
      {{"--audio", "--monitor", "--check"}, 2, "tekben-tnc: --monitor serves the TNC: not with --check"},
      // Standard output here is a pipe.
      {{"--audio", "--monitor"}, 2, "tekben-tnc: --monitor needs a terminal"},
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
  const Reaper reaper{{&a, &b}};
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


// A PulseAudio server of the test's own, on a null sink
// (.ci/pulse-null-sink), that the test can kill and start again on the
// same socket.
class PrivatePulse {
 public:
  PrivatePulse() { run("start"); }
  ~PrivatePulse() {
    if (!dir_.empty()) run("stop");
  }
  bool up() const { return !server_.empty(); }
  // Its clients' environment.
  std::vector<std::string> env() const { return {"PULSE_SERVER=" + server_, "PULSE_COOKIE=" + cookie_}; }
  void signal_server(int signal) {
    std::ifstream in(dir_ + "/run/pid");
    pid_t pid = 0;
    in >> pid;
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, signal), 0);
  }
  bool restart() { return run("restart"); }

 private:
  bool run(const std::string& what) {
    const std::string command =
        (dir_.empty() ? "" : "TEKBEN_PULSE_DIR=" + dir_ + " ") + SOURCE_DIR "/.ci/pulse-null-sink " + what;
    FILE* out = popen(command.c_str(), "r");
    if (!out) return false;
    char line[1024] = "";
    const bool said = std::fgets(line, sizeof line, out) != nullptr;
    const bool ok = pclose(out) == 0;
    if (what == "stop" || !said || !ok) return ok;
    char server[300], cookie[300], dir[300];
    if (std::sscanf(line, "export PULSE_SERVER=%299s PULSE_COOKIE=%299s TEKBEN_PULSE_DIR=%299s", server,
                    cookie, dir) != 3)
      return false;
    server_ = server;
    cookie_ = cookie;
    dir_ = dir;
    return true;
  }
  std::string server_, cookie_, dir_;
};

// Whether RTS is up in the modem lines the preloaded shim keeps in `file`
// (tests/preload/pty_modem_lines.cpp), waiting on inotify for up to
// `patience_ms` until it reads `wanted`; the wait's length into *waited_ms.
bool wait_for_rts(const std::string& file, bool wanted, int patience_ms, int64_t* waited_ms) {
  const auto begin = std::chrono::steady_clock::now();
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  inotify_add_watch(watch, file.c_str(), IN_MODIFY);
  bool is = !wanted;
  for (;;) {
    int bits = 0;
    std::ifstream in(file, std::ios::binary);
    if (in.read(reinterpret_cast<char*>(&bits), sizeof bits)) is = (bits & TIOCM_RTS) != 0;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - begin)
                            .count();
    *waited_ms = waited;
    if (is == wanted || waited >= patience_ms) break;
    pollfd p{watch, POLLIN, 0};
    poll(&p, 1, static_cast<int>(patience_ms - waited));
    char events[4096];
    while (read(watch, events, sizeof events) > 0) {
    }
  }
  close(watch);
  return is == wanted;
}

int open_raw(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
  termios t{};
  if (fd >= 0 && tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  return fd;
}

// The TNC's pty opened raw, echo off, in converse mode; -1 (and why, on
// standard error) when that failed.
int conversing(const Child& child) {
  std::string out;
  const std::string path = where(child, &out);
  const int tty = path.rfind("/dev/pts/", 0) == 0 ? open_raw(path) : -1;
  std::string got;
  if (tty >= 0) send(tty, "\x03" "ECHO OFF\rK\r");
  if (tty >= 0 && read_until(tty, "ECHO was ON\r\ncmd:", &got)) return tty;
  std::fprintf(stderr, "no TNC to talk to: %s%s\n", out.c_str(), got.c_str());
  if (tty >= 0) close(tty);
  return -1;
}

// An over of about 15 s on the air.
constexpr char kLongOver[] =
    "\x14" "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 RYRYRYRYRYRYRYRYRYRY\r\x04\\\\\\";

// The sound server killed, or frozen, while the sound-card TNC transmits
// with its PTT on RTS (of a pty that the preloaded shim gives modem lines):
// PTT released within 500 ms, the over ended with the TNC's text to its
// terminal; then the server back and the TNC hearing again.
// --monitor on a real terminal with a real sound device: the title and the
// level row show on the alternate screen, Ctrl-C ends it cleanly and the
// shell's screen is back.
TEST(TekbenTnc, MonitorsASoundDeviceOnItsTerminal) {
  const char* sound = std::getenv("TEKBEN_TEST_SOUND");
  if (!sound || std::string(sound) != "device") GTEST_SKIP() << "TEKBEN_TEST_SOUND is not device";
  if (const std::string why = test_support::TmuxPane::unavailable(); !why.empty()) GTEST_SKIP() << why;
  std::string pulse;
  for (const char* name : {"PULSE_SERVER", "PULSE_COOKIE"})
    if (const char* value = std::getenv(name)) pulse += std::string(name) + "='" + value + "' ";
  test_support::TmuxPane pane;
  // The shell traps SIGINT so that it outlives the Ctrl-C and tells the status.
  pane.start(100, 20,
             "cd " + pane.dir() + " && trap true INT; echo SHELL-SCREEN; env LC_ALL=C.UTF-8 " + pulse +
                 TEKBEN_TNC " --audio=pulse --ptt vox --monitor 2> err; echo $? > rc; echo MONITOR-EXITED; exec sleep 600");
  ASSERT_TRUE(pane.wait_for("sound card pulse, PTT vox; Ctrl-C ends"));
  EXPECT_TRUE(pane.wait_for(" dBFS "));
  const std::string shown = pane.capture();
  EXPECT_NE(shown.find("tekben-tnc: TNC on /dev/pts/"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("SHELL-SCREEN"), std::string::npos) << shown;  // a screen of its own
  EXPECT_NE(shown.find("2000\u00B7"), std::string::npos) << shown;      // the UTF-8 locale's looks
  pane.keys("C-c");
  ASSERT_TRUE(pane.wait_for("MONITOR-EXITED"));
  EXPECT_EQ(pane.file("rc"), "0\n") << pane.file("err");
  const std::string after = pane.capture();
  EXPECT_NE(after.find("SHELL-SCREEN"), std::string::npos) << after;
  EXPECT_EQ(after.find(" dBFS "), std::string::npos) << after;
}

TEST(TekbenTnc, ReleasesPttWhenTheSoundServerFailsMidOver) {
  const char* sound = std::getenv("TEKBEN_TEST_SOUND");
  if (!sound || std::string(sound) != "device") GTEST_SKIP() << "TEKBEN_TEST_SOUND is not device";
  const struct {
    const char* name;
    int signal;   // what the server gets mid-over
    bool frozen;  // then SIGCONT, else a new server on the same socket
  } cases[] = {
      {"the server killed", SIGKILL, false},
      {"the server frozen", SIGSTOP, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrivatePulse pulse;
    ASSERT_TRUE(pulse.up()) << "no PulseAudio server of our own";
    int master = -1, slave = -1;
    char rig_port[128];
    ASSERT_EQ(openpty(&master, &slave, rig_port, nullptr, nullptr), 0);
    char lines_file[] = "/tmp/tekben-modem-lines-XXXXXX";
    const int lines_fd = mkstemp(lines_file);
    ASSERT_GE(lines_fd, 0);
    close(lines_fd);
    std::vector<std::string> env = pulse.env();
    env.push_back("LD_PRELOAD=" PTY_MODEM_LINES);
    env.push_back(std::string("TEKBEN_TEST_MODEM_LINES=") + lines_file);
    Child a = start({"--audio=pulse", "--ptt", std::string("rts:") + rig_port}, env);
    Child b;  // the station it hears once the server is back
    const Reaper reaper{{&a, &b}};
    const int tty = conversing(a);
    ASSERT_GE(tty, 0);
    send(tty, kLongOver);
    std::string got;
    int64_t waited = 0;
    ASSERT_TRUE(wait_for_rts(lines_file, true, kPatienceMs, &waited)) << "never keyed";
    // Well into the over, past the stream's start.
    EXPECT_FALSE(wait_for_rts(lines_file, false, 2500, &waited)) << "released early";
    pulse.signal_server(c.signal);
    EXPECT_TRUE(wait_for_rts(lines_file, false, 10000, &waited));
    EXPECT_LT(waited, 500) << "PTT keyed " << waited << " ms after the sound server failed";
    got.clear();
    EXPECT_TRUE(read_until(tty, "once a second\r\n", &got)) << got;
    EXPECT_NE(got.find("*** the sound device \"pulse\" "), std::string::npos) << got;
    EXPECT_NE(got.find("; the transmitter is released, the rest of the over not sent;"), std::string::npos)
        << got;

    if (c.frozen)
      pulse.signal_server(SIGCONT);
    else
      ASSERT_TRUE(pulse.restart());
    got.clear();
    EXPECT_TRUE(read_until(tty, "*** the sound device \"pulse\" is back\r\n", &got)) << got;
    b = start({"--audio=pulse", "--ptt", "vox"}, pulse.env());
    const int tty_b = conversing(b);
    ASSERT_GE(tty_b, 0);
    // Its first characters may go to the receiver's tuning and squelch, and
    // a server just thawed may still be catching up: the call three times.
    send(tty_b, "\x14" "RYRYRY CQ CQ CQ DE JH1XYZ JH1XYZ K\rCQ DE JH1XYZ JH1XYZ K\rCQ DE JH1XYZ JH1XYZ K\r\x04\\\\\\");
    got.clear();
    const bool heard = read_until(tty, "CQ DE JH1XYZ JH1XYZ K\r\n", &got);
    const std::string copied = got;
    close(tty_b);
    close(tty);
    EXPECT_EQ(stop(&b, SIGTERM), 0);
    // What it told on its standard error, as TEKBEN shows it in a notice.
    std::string rest;
    kill(a.pid, SIGTERM);
    read_until(a.out, "\x01never", &rest);
    EXPECT_TRUE(heard) << copied << "\nits notices: " << rest;
    EXPECT_NE(rest.find("tekben-tnc: the sound device \"pulse\" is back\n"), std::string::npos) << rest;
    EXPECT_EQ(stop(&a, SIGTERM), 0);
    close(master);
    close(slave);
    unlink(lines_file);
  }
}

// A CAT rig that stops answering mid-over (its rigctld gone): the over ends
// within about the second the TNC takes to ask it, not at its end, with the
// TNC's text to its terminal; a PTT that fails ends tekben-tnc.
TEST(TekbenTnc, EndsTheOverWhenTheRigStopsAnsweringMidOver) {
  const char* sound = std::getenv("TEKBEN_TEST_SOUND");
  if (!sound || std::string(sound) != "device") GTEST_SKIP() << "TEKBEN_TEST_SOUND is not device";
  auto rig = std::make_unique<test_support::RigServer>();
  ASSERT_EQ(rig->ptt(), "0") << "rigctld did not start";
  const std::string ptt = "hamlib:2:" + rig->address();
  Child a = start({"--audio=pulse", "--ptt", ptt});
  const Reaper reaper{{&a}};
  const int tty = conversing(a);
  ASSERT_GE(tty, 0);
  send(tty, kLongOver);
  std::string got;
  for (int i = 0; i < 300 && rig->ptt() != "1"; ++i) {
    pollfd none{-1, 0, 0};
    poll(&none, 0, 100);  // until the lead-in has reached the converter
  }
  ASSERT_EQ(rig->ptt(), "1") << "never keyed";
  const auto gone = std::chrono::steady_clock::now();
  rig.reset();
  got.clear();
  EXPECT_TRUE(read_until(tty, "the transmitter may still be keyed\r\n", &got)) << got;
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - gone);
  EXPECT_LT(waited.count(), 5000) << "the over went on after the rig had gone";
  EXPECT_NE(got.find("*** PTT " + ptt + ": the rig does not answer: "), std::string::npos) << got;
  close(tty);
  std::string rest;
  read_until(a.out, "\x01never", &rest);
  close(a.out);
  int status = 0;
  ASSERT_EQ(waitpid(a.pid, &status, 0), a.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_NE(rest.find("tekben-tnc: PTT " + ptt + ": "), std::string::npos) << rest;
}

}  // namespace
