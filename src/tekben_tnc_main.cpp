// tekben-tnc: the TNC as a program of its own, so that TEKBEN or any
// terminal program can talk to it as two processes, as with a device: the
// simulator on its simulated band, or with --audio the sound-card TNC on a
// real transceiver.
//
//   tekben-tnc [--pty | --tcp PORT] [--seed N] [--mycall CALL] [--air FILE]
//              [--audio[=DEVICE] [--ptt PTT]] [--list-audio]
//
// It serves a pty (the default; it prints "tekben-tnc: TNC on /dev/pts/N")
// or one TCP client at a time on 127.0.0.1:PORT (PORT 0 picks a free one;
// it prints "tekben-tnc: TNC on 127.0.0.1:PORT"); a second client gets the
// line "tekben-tnc: busy: another client is connected" and is closed.  Real time, one ppoll()
// loop that sleeps until the simulator's next event or input.  Bytes to the
// terminal leave at the line's rate, 1200 bit/s.
//
// Flow control: neither a pty master nor a TCP socket can move a CTS line,
// so the terminal never sees the simulator withhold CTS.  Its buffer is
// therefore made large (64 KiB) and the CTS marks are never reached in
// practice.
//
// --air FILE appends one line per event, flushed at once: "SECONDS.mmm
// TX-ON", "... TX text", "... TX-OFF", "... RX text" (seconds since start;
// FILE "-" is standard output).  SIGINT, SIGTERM and SIGHUP end it cleanly,
// the transmitter released.  A sound card or PTT that fails ends it with
// the reason and status 1.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "cli/usage.h"
#include "platform/host/serial_ports.h"
#include "tnc/band.h"
#include "tnc/portaudio_port.h"
#include "tnc/simulator.h"
#include "tnc/sound_air.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

constexpr size_t kPendingMax = 4096;  // bytes written to the peer's side but not yet taken

int64_t monotonic_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

constexpr char kProgram[] = "tekben-tnc";

const char kUsage[] =
    "Usage: tekben-tnc [--pty | --tcp PORT] [--seed N] [--mycall CALL] [--air FILE]\n"
    "                  [--audio[=DEVICE] [--ptt PTT]]\n"
    "       tekben-tnc --list | --list-audio\n"
    "An RTTY TNC for TEKBEN or any terminal program: the simulator on its band, or\n"
    "with --audio the sound-card TNC on a transceiver.\n"
    "\n"
    "  --pty          serve a new pty and print its path (the default)\n"
    "  --tcp PORT     serve one client at a time on 127.0.0.1:PORT (0: any free port)\n"
    "  --seed N       the band's seed (default: from the time of day)\n"
    "  --mycall CALL  the operator's call sign until MYCALL sets another\n"
    "  --air FILE     append what goes on the air and what is heard, a line an event\n"
    "                 (\"-\": standard output)\n"
    "  --audio[=DEVICE]  the sound-card TNC on a transceiver instead of the simulator:\n"
    "                 the sound card whose name is or contains DEVICE (default: the\n"
    "                 system's default devices)\n"
    "  --ptt PTT      how it keys the transmitter: none (the default), vox,\n"
    "                 rts:DEVICE or dtr:DEVICE (a serial port's line), or\n"
    "                 hamlib:MODEL:DEVICE (CAT; MODEL as rigctl -l lists them)\n"
    "  --list         list the serial ports and exit\n"
    "  --list-audio   list the sound devices by name and exit\n"
    "  --help         show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "Exit status: 0 after SIGINT, SIGTERM or SIGHUP; 1 the pty, the port, the sound\n"
    "card or the PTT cannot be opened or fails; 2 a usage error.\n";

struct Options {
  bool tcp = false;
  int port = 0;
  bool seeded = false;
  uint64_t seed = 0;
  std::string mycall, air;
  bool audio = false;
  std::string device, ptt = "none";
};

bool parse_number(const char* text, uint64_t* value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtoull(text, &end, 0);
  return errno == 0 && *end == 0 && text[0] != '-';
}

// -1 to go on, else the exit status.
int parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    uint64_t number = 0;
    if (arg == "--help" || arg == "-h") {
      return cli::show_help(kUsage);
    } else if (arg == "--version") {
      return cli::show_version(kProgram);
    } else if (arg == "--list") {
      std::fputs(host::format_serial_ports(host::serial_ports()).c_str(), stdout);
      return 0;
    } else if (arg == "--pty") {
      o->tcp = false;
    } else if (arg == "--tcp") {
      if (!parse_number(value, &number) || number > 65535)
        return cli::usage_error(kProgram, "--tcp takes a port number, 0 to 65535");
      o->tcp = true;
      o->port = static_cast<int>(number);
      ++i;
    } else if (arg == "--seed") {
      if (!parse_number(value, &number)) return cli::usage_error(kProgram, "--seed takes a number");
      o->seeded = true;
      o->seed = number;
      ++i;
    } else if (arg == "--mycall") {
      if (!value || !tnc::looks_like_call(tnc::upper(value)))
        return cli::usage_error(kProgram, "--mycall needs your call sign");
      o->mycall = tnc::upper(value);
      ++i;
    } else if (arg == "--air") {
      if (!value || !*value) return cli::usage_error(kProgram, "--air needs a file name (- for standard output)");
      o->air = value;
      ++i;
    } else if (arg == "--audio" || arg.rfind("--audio=", 0) == 0) {
      o->audio = true;
      o->device = arg.size() > 8 ? arg.substr(8) : "";
    } else if (arg == "--ptt") {
      if (!value || !*value)
        return cli::usage_error(kProgram, "--ptt needs none, vox, rts:DEVICE, dtr:DEVICE or hamlib:MODEL:DEVICE");
      o->ptt = value;
      ++i;
    } else if (arg == "--list-audio") {
      std::vector<std::string> lines;
      std::string error;
      if (!tnc::list_audio_devices(&lines, &error)) {
        std::fprintf(stderr, "tekben-tnc: no sound system: %s\n", error.c_str());
        return 1;
      }
      for (const std::string& line : lines) std::printf("%s\n", line.c_str());
      return 0;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return cli::usage_error(kProgram, "unknown option " + arg);
    } else {
      return cli::usage_error(kProgram, "no arguments but options: " + arg);
    }
  }
  return -1;
}

// A pty in raw mode; the slave stays open here too, so the master never
// reads EIO while no terminal program has it open.
bool open_pty(int* master, int* slave, std::string* path) {
  *master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (*master < 0 || grantpt(*master) != 0 || unlockpt(*master) != 0) return false;
  const char* name = ptsname(*master);
  if (!name) return false;
  *path = name;
  *slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (*slave < 0) return false;
  termios t{};
  if (tcgetattr(*slave, &t) != 0) return false;
  cfmakeraw(&t);
  return tcsetattr(*slave, TCSANOW, &t) == 0;
}

int open_listener(int port, int* bound) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t length = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    close(fd);
    return -1;
  }
  *bound = ntohs(a.sin_port);
  return fd;
}

int serve(const Options& options) {
  tnc::Config config;
  if (options.seeded) {
    config.seed = options.seed;
  } else {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    config.seed = static_cast<uint64_t>(t.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(t.tv_nsec);
  }
  if (!options.mycall.empty()) config.settings.mycall = options.mycall;
  std::unique_ptr<tnc::FrontEnd> front_end;
  std::string about = "seed " + std::to_string(config.seed);
  config.buffer_size = 65536;
  config.high_water = config.buffer_size;  // not seen on a pty or a socket anyway
  config.low_water = config.buffer_size;

  FILE* air = nullptr;
  if (options.air == "-") {
    air = stdout;
  } else if (!options.air.empty()) {
    air = std::fopen(options.air.c_str(), "a");
    if (!air) {
      std::fprintf(stderr, "tekben-tnc: cannot open %s: %s\n", options.air.c_str(),
                   std::strerror(errno));
      return 1;
    }
  }

  if (options.audio) {
    std::string name, error;
    auto sound = tnc::open_sound_air(options.device, options.ptt, &name, &error);
    if (!sound) {
      std::fprintf(stderr, "tekben-tnc: %s\n", error.c_str());
      return 1;
    }
    about = "sound card " + name + ", PTT " + options.ptt;
    front_end = std::make_unique<tnc::FrontEnd>(config, std::move(sound));
  } else {
    front_end = std::make_unique<tnc::Simulator>(config);
  }

  int master = -1, slave = -1, listener = -1, client = -1;
  std::string where;
  if (options.tcp) {
    int bound = 0;
    listener = open_listener(options.port, &bound);
    if (listener < 0) {
      std::fprintf(stderr, "tekben-tnc: cannot listen on 127.0.0.1:%d: %s\n", options.port,
                   std::strerror(errno));
      return 1;
    }
    where = "127.0.0.1:" + std::to_string(bound);
  } else if (!open_pty(&master, &slave, &where)) {
    std::fprintf(stderr, "tekben-tnc: cannot create a pty: %s\n", std::strerror(errno));
    return 1;
  }
  std::printf("tekben-tnc: %s\ntekben-tnc: TNC on %s\n", about.c_str(), where.c_str());
  std::fflush(stdout);

  // The signals are let through only inside ppoll(), so none is missed
  // between the test of g_stop and the sleep.
  sigset_t blocked, open_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGHUP);
  sigprocmask(SIG_BLOCK, &blocked, &open_mask);
  sigdelset(&open_mask, SIGINT);
  sigdelset(&open_mask, SIGTERM);
  sigdelset(&open_mask, SIGHUP);
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  const int64_t start = monotonic_ns();
  std::string pending;  // taken from the TNC, not yet written
  int status = 0;
  while (!g_stop) {
    const int peer = options.tcp ? client : master;
    const int64_t now = monotonic_ns() - start;
    if (peer >= 0) {
      uint8_t buffer[512];
      for (;;) {
        const ssize_t n = read(peer, buffer, sizeof buffer);
        if (n > 0) {
          const int64_t at = monotonic_ns() - start;
          for (ssize_t i = 0; i < n; ++i) front_end->from_terminal(at, buffer[i]);
          continue;
        }
        if (n == 0 && options.tcp) {  // the client left; wait for the next
          close(client);
          client = -1;
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
          if (options.tcp) {
            close(client);
            client = -1;
          } else {
            std::fprintf(stderr, "tekben-tnc: the pty failed: %s\n", std::strerror(errno));
            status = 1;
            g_stop = 1;
          }
        }
        break;
      }
    }
    front_end->advance(now);
    if (const std::string fault = front_end->air().fault(); !fault.empty()) {
      std::fprintf(stderr, "tekben-tnc: %s\n", fault.c_str());
      status = 1;
      break;
    }
    uint8_t byte;
    while (pending.size() < kPendingMax && front_end->to_terminal(now, &byte))
      pending.push_back(static_cast<char>(byte));
    const int out = options.tcp ? client : master;
    if (out < 0) {
      pending.clear();  // nobody connected: the band goes unheard
    } else if (!pending.empty()) {
      const ssize_t n = write(out, pending.data(), pending.size());
      if (n > 0) pending.erase(0, static_cast<size_t>(n));
    }
    tnc::AirEvent event;
    while (front_end->take_air_event(&event)) {
      if (!air) continue;
      std::fprintf(air, "%s\n", tnc::Simulator::format_event(event).c_str());
      std::fflush(air);
    }

    // While a client is served the listener stays watched, so that a second
    // one hears why it is turned away instead of waiting in the backlog.
    pollfd fds[3];
    int count = 0;
    if (const int fd = front_end->air().wait_fd(); fd >= 0) fds[count++] = {fd, POLLIN, 0};
    const int peer_at = count;
    if (options.tcp && client < 0) {
      fds[count++] = {listener, POLLIN, 0};
    } else {
      const int fd = options.tcp ? client : master;
      fds[count++] = {fd, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0};
      if (options.tcp) fds[count++] = {listener, POLLIN, 0};
    }
    int64_t wake = front_end->next_event(now);
    const int64_t ready = front_end->output_ready_at(now);
    if (ready > now && ready < wake) wake = ready;
    timespec timeout{};
    timespec* timeout_ptr = nullptr;
    if (wake != tnc::kNever) {
      const int64_t left = std::max<int64_t>(0, wake - (monotonic_ns() - start));
      timeout.tv_sec = left / 1'000'000'000;
      timeout.tv_nsec = left % 1'000'000'000;
      timeout_ptr = &timeout;
    }
    const int ready_count = ppoll(fds, static_cast<nfds_t>(count), timeout_ptr, &open_mask);
    const short revents = fds[peer_at].revents;
    if (ready_count > 0 && options.tcp && client < 0 && (revents & POLLIN)) {
      client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    } else if (ready_count > 0 && options.tcp && count == peer_at + 2 && revents == 0 &&
               (fds[peer_at + 1].revents & POLLIN)) {
      // Only once the client has nothing more to say: a client that has just
      // left and the next one coming in are seen in the same wait, and the
      // next one is served, not refused.
      const int other = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (other >= 0) {
        static const char kBusy[] = "tekben-tnc: busy: another client is connected\r\n";
        [[maybe_unused]] const ssize_t n = send(other, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL);
        close(other);
      }
    }
    if (ready_count > 0 && !options.tcp && (revents & (POLLHUP | POLLERR)) && !(revents & POLLIN)) {
      // Cannot happen while our own slave descriptor is open; do not spin if it does.
      std::fprintf(stderr, "tekben-tnc: the pty hung up\n");
      status = 1;
      break;
    }
  }

  if (client >= 0) close(client);
  if (listener >= 0) close(listener);
  if (slave >= 0) close(slave);
  if (master >= 0) close(master);
  if (air && air != stdout) std::fclose(air);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const int status = parse(argc, argv, &options); status >= 0) return status;
  return serve(options);
}
