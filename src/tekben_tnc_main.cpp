// tekben-tnc: the TNC as a program of its own, so that TEKBEN or any
// terminal program can talk to it as two processes, as with a device: the
// simulator on its simulated band, or with --audio the sound-card TNC on a
// real transceiver.
//
//   tekben-tnc [--pty | --tcp PORT] [--seed N] [--mycall CALL] [--air FILE]
//              [--audio[=DEVICE] [--ptt PTT] [--monitor]] [--list-audio]
//   tekben-tnc --audio[=DEVICE] [--ptt PTT] --check
//
// It serves a pty (the default; it prints "tekben-tnc: TNC on /dev/pts/N")
// or one TCP client at a time on 127.0.0.1:PORT (PORT 0 picks a free one;
// it prints "tekben-tnc: TNC on 127.0.0.1:PORT"); a second client gets the
// line "tekben-tnc: busy: another client is connected" and is closed.  Real
// time, on the host's one event loop (host::Reactor), asleep until the
// TNC's next event or input.  Bytes to the terminal leave at the line's
// rate, 1200 bit/s.
//
// Flow control: neither a pty master nor a TCP socket can move a CTS line,
// so the terminal never sees the simulator withhold CTS.  Its buffer is
// therefore made large (64 KiB) and the CTS marks are never reached in
// practice.
//
// --air FILE appends one line per event, flushed at once: "SECONDS.mmm
// TX-ON", "... TX text", "... TX-OFF", "... RX text" (seconds since start;
// FILE "-" is standard output).  SIGINT, SIGTERM, SIGHUP and SIGQUIT end it
// cleanly, the transmitter released.  A PTT that fails ends it with the
// reason and status 1; a sound card that fails is told on standard error
// and opened again (tnc/sound_air.h).
// --monitor draws the sound card's tuning rows on the terminal that runs it
// (host/tuning_screen.h); its notices go to the screen's last row then, and
// all of them to standard error once the screen is left.
// --check runs the set-up check on the sound card and the PTT
// (tnc/setup_check.h) and exits 0 when it passes, 1 when not.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ioctl.h>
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
#include "platform/host/clock.h"
#include "platform/host/reactor.h"
#include "platform/host/serial_ports.h"
#include "platform/host/notices.h"
#include "platform/host/signals.h"
#include "platform/host/tuning_screen.h"
#include "tnc/band.h"
#include "tnc/portaudio_port.h"
#include "tnc/ptt.h"
#include "tnc/rig.h"
#include "tnc/setup_check.h"
#include "tnc/simulator.h"
#include "tnc/truth.h"
#include "tnc/sound_air.h"

namespace {

constexpr size_t kPendingMax = 4096;  // bytes written to the peer's side but not yet taken

constexpr char kProgram[] = "tekben-tnc";

const char kUsage[] =
    "Usage: tekben-tnc [--pty | --tcp PORT] [--seed N] [--mycall CALL] [--air FILE]\n"
    "                  [--band SETTINGS | --audio[=DEVICE] [--ptt PTT] [--monitor]]\n"
    "                  [--rig RIG]\n"
    "       tekben-tnc --audio[=DEVICE] [--ptt PTT] --check\n"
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
    "  --band SETTINGS  the simulator's band, as tekben's --port sim:SETTINGS: audio,\n"
    "                 snr=DB or LOW..HIGH, fading=on, neighbour=on, contest, rate=N,\n"
    "                 exchange=word, minutes=N, seed=N; a contest's truth goes to\n"
    "                 YYMMDD.truth here\n"
    "  --audio[=DEVICE]  the sound-card TNC on a transceiver instead of the simulator:\n"
    "                 the sound card whose name is or contains DEVICE (default: the\n"
    "                 system's default devices)\n"
    "  --ptt PTT      how it keys the transmitter: none (the default), vox,\n"
    "                 rts:DEVICE or dtr:DEVICE (a serial port's line), or\n"
    "                 hamlib:MODEL:DEVICE (CAT; MODEL as rigctl -l lists them)\n"
    "  --monitor      with --audio: draw the band on this terminal while serving: a\n"
    "                 waterfall, the signals heard, the decoder's tones, lock and\n"
    "                 quality, the input level; Ctrl-C ends\n"
    "  --rig hamlib:MODEL:DEVICE  the transceiver on CAT: its frequency and mode\n"
    "                 read every second, each change on standard error; a --ptt\n"
    "                 naming the same rig keys it through the same connection\n"
    "  --check        with --audio: check the set-up and exit: five seconds of the\n"
    "                 input's level and noise floor, then the PTT keyed for a\n"
    "                 second with a tone and released\n"
    "  --list         list the serial ports and exit\n"
    "  --list-audio   list the sound devices by name and exit\n"
    "  --help         show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "Exit status: 0 after SIGINT, SIGTERM, SIGHUP or SIGQUIT; 1 the pty, the port, the\n"
    "sound card or the PTT cannot be opened or fails, or the set-up check found a\n"
    "fault; 2 a usage error.\n";

struct Options {
  bool tcp = false;
  int port = 0;
  bool seeded = false;
  uint64_t seed = 0;
  std::string mycall, air;
  bool audio = false, check = false, monitor = false;
  std::string band;
  tnc::SimOptions sim;
  std::string device, ptt = "none";
  std::string rig;  // hamlib:MODEL:DEVICE, or empty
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
    } else if (arg == "--band") {
      std::string error;
      if (!value || !tnc::parse_sim_options(value, &o->sim, &error))
        return cli::usage_error(kProgram, value ? error : "--band needs its settings");
      o->band = value;
      if (o->sim.seeded) o->seeded = true, o->seed = o->sim.seed;
      ++i;
    } else if (arg == "--audio" || arg.rfind("--audio=", 0) == 0) {
      o->audio = true;
      o->device = arg.size() > 8 ? arg.substr(8) : "";
    } else if (arg == "--ptt") {
      if (!value || !*value)
        return cli::usage_error(kProgram, "--ptt needs none, vox, rts:DEVICE, dtr:DEVICE or hamlib:MODEL:DEVICE");
      o->ptt = value;
      ++i;
    } else if (arg == "--rig") {
      if (!value || std::strncmp(value, "hamlib:", 7) != 0)
        return cli::usage_error(kProgram, "--rig needs hamlib:MODEL:DEVICE");
      o->rig = value;
      ++i;
    } else if (arg == "--check") {
      o->check = true;
    } else if (arg == "--monitor") {
      o->monitor = true;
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
  if (o->check && !o->audio) return cli::usage_error(kProgram, "--check checks a sound card: it needs --audio");
  if (o->monitor && !o->audio)
    return cli::usage_error(kProgram, "--monitor shows a sound card's band: it needs --audio");
  if (o->monitor && o->check) return cli::usage_error(kProgram, "--monitor serves the TNC: not with --check");
  if (o->monitor && !isatty(STDOUT_FILENO)) return cli::usage_error(kProgram, "--monitor needs a terminal");
  if (!o->band.empty() && o->audio)
    return cli::usage_error(kProgram, "--band sets the simulator's band: not with --audio, the sound card");
  if (const std::string bad = tnc::ptt_setting_error(o->ptt); !bad.empty())
    return cli::usage_error(kProgram, "--ptt: " + bad);
  if (o->ptt != "none" && !o->audio)
    return cli::usage_error(kProgram, "--ptt keys the sound-card TNC's transmitter: it needs --audio");
  return -1;
}

// The set-up check: the PTT first, as the sound-card TNC opens them.
int check(const Options& options) {
  std::string error;
  std::unique_ptr<tnc::Ptt> ptt = tnc::open_ptt(options.ptt, &error);
  if (!ptt) {
    std::fprintf(stderr, "tekben-tnc: %s\n", error.c_str());
    return 1;
  }
  std::unique_ptr<tnc::PortAudioPort> port = tnc::PortAudioPort::open(options.device, &error);
  if (!port) {
    std::fprintf(stderr, "tekben-tnc: %s\n", error.c_str());
    return 1;
  }
  std::printf("tekben-tnc: checking sound card %s at %.0f Hz, PTT %s\n", port->name().c_str(), port->sample_rate(),
              options.ptt.c_str());
  host::RealClock clock;
  return tnc::run_setup_check(*port, *ptt, options.ptt, clock, stdout) ? 0 : 1;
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
  host::RealClock truth_clock;
  tnc::TruthFile truth_file;  // outlives the simulator, which writes to it
  std::unique_ptr<tnc::FrontEnd> front_end;
  tnc::SoundAir* sound_air = nullptr;  // the front end's, with --audio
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

  // Before the PTT is opened: its release on a crash then runs first and
  // hands the signal on to these handlers.
  host::SignalWatch signals;
  signal(SIGPIPE, SIG_IGN);
  // The rig before the PTT, which shares its connection when it names it.
  std::unique_ptr<tnc::RigWatch> rig;
  if (!options.rig.empty()) {
    std::string error;
    std::shared_ptr<tnc::Rig> opened = tnc::Rig::open(options.rig, &error);
    if (!opened) {
      std::fprintf(stderr, "tekben-tnc: %s\n", error.c_str());
      return 1;
    }
    rig = std::make_unique<tnc::RigWatch>(std::move(opened), tnc::RigWatch::Reads::kOnAThread);
  }
  if (options.audio) {
    std::string name, error;
    auto sound = tnc::open_sound_air(options.device, options.ptt, &name, &error);
    if (!sound) {
      std::fprintf(stderr, "tekben-tnc: %s\n", error.c_str());
      return 1;
    }
    about = "sound card " + name + ", PTT " + options.ptt;
    sound_air = sound.get();
    front_end = std::make_unique<tnc::FrontEnd>(config, std::move(sound));
  } else {
    tnc::Truth truth;
    if (options.sim.contest) {
      const std::string name = tnc::truth_name(truth_clock);
      std::string error;
      if (!truth_file.open(name, truth_clock, &error, truth_clock.now())) {
        std::fprintf(stderr, "tekben-tnc: %s\n", error.c_str());
        return 1;
      }
      truth_file.record(0, "\"kind\":\"band\",\"seed\":" + std::to_string(config.seed) + ",\"settings\":\"" +
                               options.band + "\"");
      truth = [&](int64_t at, const std::string& fields) { truth_file.record(at, fields); };
      about += ", contest band, truth in " + name;
    }
    front_end = std::make_unique<tnc::Simulator>(config, options.sim, truth);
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
  // With the monitor the notices wait on its screen, and for its end.
  host::RealClock notices_clock;
  std::unique_ptr<host::Notices> notices;
  std::unique_ptr<host::TuningScreen> screen;
  if (options.monitor) {
    notices = std::make_unique<host::Notices>(notices_clock);
    std::string why;
    screen = host::TuningScreen::open(sound_air->band_watch().view(),
                                      "tekben-tnc: TNC on " + where + ", " + about + "; Ctrl-C ends", &why);
    if (!screen) {
      std::fprintf(stderr, "tekben-tnc: --monitor cannot draw here: %s\n", why.c_str());
      return 1;
    }
  }

  // One loop on the host's reactor.  Each wake-up reads the peer, works the
  // TNC out to now and writes what it has for the peer, in that order.
  host::RealClock clock;
  host::Reactor reactor(clock);
  const int64_t start = clock.now();
  std::string pending;  // taken from the TNC, not yet written
  int status = 0;
  bool stop = false;
  // A PTT that failed ends the program once what the TNC has to tell its
  // terminal has gone out, or kDrainNs after, whichever is first.
  constexpr int64_t kDrainNs = 2'000'000'000;
  int64_t ending_at = tnc::kNever, look_at = tnc::kNever, read_since = tnc::kNever;
  const auto peer = [&] { return options.tcp ? client : master; };
  const auto write_pending = [&] {
    if (peer() < 0) {
      pending.clear();  // nobody connected: the band goes unheard
    } else if (!pending.empty()) {
      const ssize_t n = write(peer(), pending.data(), pending.size());
      if (n > 0) pending.erase(0, static_cast<size_t>(n));
    }
  };
  const auto step = [&](int64_t now) {
    const int64_t at = now - start;
    front_end->advance(at);
    if (const std::string fault = front_end->air().fault(); !fault.empty() && ending_at == tnc::kNever) {
      host::post_notice(fault);
      status = 1;
      ending_at = now + kDrainNs;
    }
    uint8_t byte;
    while (pending.size() < kPendingMax && front_end->to_terminal(at, &byte))
      pending.push_back(static_cast<char>(byte));
    write_pending();
    if (ending_at != tnc::kNever) {
      // On a pty, until the terminal has read it too (its end would drop
      // it), twice in a row: written bytes reach the pty's other side a
      // little later.
      int unread = 0;
      if (slave >= 0) ioctl(slave, FIONREAD, &unread);
      const bool out = pending.empty() && unread == 0 && front_end->output_ready_at(at) == tnc::kNever;
      read_since = !out ? tnc::kNever : read_since == tnc::kNever ? now : read_since;
      if (now >= ending_at || (out && now - read_since >= kDrainNs / 40)) stop = true;
      look_at = now + kDrainNs / 40;  // the terminal's reading looked at now and then
    }
    tnc::AirEvent event;
    while (front_end->take_air_event(&event)) {
      if (!air) continue;
      std::fprintf(air, "%s\n", tnc::Simulator::format_event(event).c_str());
      std::fflush(air);
    }
  };
  reactor.add({.fd = [&] { return signals.wait_fd(); },
               .ready = [&](int64_t) {
                 if (signals.take() != 0) stop = true;
               }});
  reactor.add({.fd = peer,
               .writing = [&] { return !pending.empty(); },
               .ready = [&](int64_t now) {
                 if (peer() < 0) return;
                 uint8_t buffer[512];
                 for (;;) {
                   const ssize_t n = read(peer(), buffer, sizeof buffer);
                   if (n > 0) {
                     for (ssize_t i = 0; i < n; ++i) front_end->from_terminal(now - start, buffer[i]);
                     continue;
                   }
                   if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
                   if (options.tcp) {  // the client left (or failed); wait for the next
                     close(client);
                     client = -1;
                   } else {
                     host::post_notice(std::string("the pty failed: ") +
                                       (n < 0 ? std::strerror(errno) : "it hung up"));
                     status = 1;
                     stop = true;
                   }
                   break;
                 }
                 step(now);
               }});
  reactor.add({.fd = [&] { return front_end->air().wait_fd(); },
               .deadline = [&](int64_t now) {
                 const int64_t at = now - start;
                 int64_t wake = front_end->next_event(at);
                 const int64_t ready = front_end->output_ready_at(at);
                 if (ready > at && ready < wake) wake = ready;
                 return std::min(look_at, wake == tnc::kNever ? tnc::kNever : start + wake);
               },
               .ready = step});
  // While a client is served the listener stays watched, so that a second
  // one hears why it is turned away instead of waiting in the backlog.  The
  // client has been read first: one that has just left and the next one
  // coming in are seen in the same wait, and the next one is served.
  if (options.tcp) {
    reactor.add({.fd = [&] { return listener; },
                 .ready = [&](int64_t) {
                   const int other = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                   if (other < 0) return;
                   if (client < 0) {
                     client = other;
                     return;
                   }
                   static const char kBusy[] = "tekben-tnc: busy: another client is connected\r\n";
                   [[maybe_unused]] const ssize_t n = send(other, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL);
                   close(other);
                 }});
  }
  if (rig) {
    reactor.add({.fd = [&] { return rig->fd(); },
                 .deadline = [&](int64_t) { return rig->next(); },
                 .ready = [&](int64_t now) {
                   switch (rig->poll(now)) {
                     case tnc::RigWatch::Change::kNone: break;
                     case tnc::RigWatch::Change::kSilent:
                       host::post_notice("the rig stopped answering (" + rig->error() + "): asked again every 10 s");
                       break;
                     case tnc::RigWatch::Change::kBack:
                       host::post_notice("the rig answers again");
                       [[fallthrough]];
                     case tnc::RigWatch::Change::kReading:
                       host::post_notice("rig " + tnc::reading_text(*rig->reading()));
                       break;
                   }
                 }});
  }
  if (screen) {
    reactor.add({.deadline = [&](int64_t now) { return screen->next_event(now); },
                 .ready = [&](int64_t now) { screen->update(now); }});
  }
  while (!stop) reactor.run_until(tnc::kNever);
  if (screen) {
    screen.reset();  // the shell's screen again, then what it showed
    notices->print(stderr, kProgram);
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
  if (options.check) return check(options);
  return serve(options);
}
