// tekben: the program on the PC-9801 machine, on this terminal, with a real
// clock, a real line to the TNC and the sound device.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cli/usage.h"
#include "control/tekben.h"
#include "platform/host/audio_beeper.h"
#include "platform/host/clock.h"
#include "platform/host/command_line.h"
#include "platform/host/host_keys.h"
#include "platform/host/notices.h"
#include "platform/host/serial_ports.h"
#include "platform/host/signals.h"
#include "platform/host/stderr_catch.h"
#include "platform/host/terminal.h"
#include "platform/host/null_line.h"
#include "platform/pc98/machine.h"
#include "tnc/ptt.h"
#include "wiring/line_factory.h"
#include "wiring/logbook.h"
#include "wiring/log_loss.h"
#include "wiring/practice.h"
#include "wiring/station_files.h"

namespace {

constexpr int kStatusBadStart = 2;

int init(const std::string& call) {
  std::vector<std::string> written;
  std::string error;
  if (!host::write_example_set(".", call, &written, &error)) {
    std::fprintf(stderr, "tekben: %s\n", error.c_str());
    return kStatusBadStart;
  }
  std::string names;
  for (const std::string& name : written) names += " " + name;
  std::printf("tekben: wrote%s\nStart with: tekben %s CONTEST.RTY\n", names.c_str(), call.c_str());
  return 0;
}

bool is_sound_card(const std::string& port) { return port == "audio" || port.rfind("audio:", 0) == 0; }

// Without a call sign the program only prints its usage and sounds N G: no
// line is opened, and the sound device only for the Morse, after the usage.
int usage_only(const host::CommandLine& options) {
  host::RealClock clock;
  host::Notices notices(clock);
  host::NullLine line;
  std::unique_ptr<host::Beeper> beeper = host::open_beeper_at_first_tone(options.sound);
  int status;
  {
    host::Terminal terminal;
    pc98::Machine machine(pc98::MachineConfig{}, pc98::HostDevices{clock, line, terminal, terminal, *beeper});
    status = machine.run_program(tekben_main, program_reset, options.program_args);
  }
  notices.print(stderr, "tekben");
  return status;
}

int run(const host::CommandLine& options) {
  if (options.program_args.empty()) return usage_only(options);
  // Anything more than the usage needs the terminal, so say now if there
  // is none.
  std::string why;
  if (!host::Terminal::available(&why)) {
    std::fprintf(stderr,
                 "tekben: %s: tekben is a full-screen program and needs a terminal\n"
                 "(tekben-sim runs it from a script without one).\n",
                 why.c_str());
    return kStatusBadStart;
  }
  host::RealClock clock;
  // The logbook first: an earlier log or the rig that cannot be had stops
  // the start, before the terminal is taken.  It outlives the machine, which it watches.
  std::unique_ptr<host::Logbook> logbook;
  if (!options.program_args.empty()) {
    host::LogbookOptions book;
    book.worked = options.worked;
    book.rig = options.rig;
    book.rig_reads = tnc::RigWatch::Reads::kOnAThread;
    std::string error;
    logbook = host::Logbook::open(book, options.program_args[0], &error);
    if (!logbook) {
      std::fprintf(stderr, "tekben: %s\n", error.c_str());
      return kStatusBadStart;
    }
  }
  // Collects what the host has to say during the run; listed on stderr at
  // the end, once the terminal is the shell's again.
  host::Notices notices(clock);
  for (const std::string& note : options.notes) host::post_notice(note);
  host::post_notice(host::kHostKeysHelp);
  for (const std::string& note : host::station_file_notes(".", options.program_args[0], host::kLeaveKeyName))
    host::post_notice(note);
  if (options.program_args.size() >= 2)
    if (const std::string note = host::default_file_note(".", options.program_args[1]); !note.empty())
      host::post_notice(note);
  std::string error, note;
  const std::string port = options.port.empty() ? "sim" : options.port;
  if (options.ptt != "none" && !is_sound_card(port))
    host::post_notice("--ptt " + options.ptt + " keys nothing: the line " + port +
                      " is not the sound-card TNC (--port audio)");
  host::LineContext context;
  context.clock = &clock;
  std::unique_ptr<host::Line> line = host::open_line(port, &error, &note, options.ptt, &context);
  if (!line) {
    std::fprintf(stderr, "tekben: %s\n", error.c_str());
    return kStatusBadStart;
  }
  if (!note.empty()) host::post_notice(note);
  host::post_status(host::StatusItem::kLine, note.empty() ? "line " + port : note);
  std::string sound_note;
  // The radio's audio on the default sound card would carry the Morse cues
  // out on the air.
  const bool radio_on_default = port == "audio";
  if (radio_on_default && options.sound)
    host::post_notice("the radio is on the default sound card: Morse cues are silent");
  std::unique_ptr<host::Beeper> beeper =
      host::open_beeper(options.sound && !radio_on_default, &sound_note);
  if (!sound_note.empty()) host::post_notice(sound_note);

  int status;
  {
    host::SignalWatch signals;
    host::StderrCatch caught;  // a library's lines, kept off the screen
    host::PastTraffic past;    // the period's text, for the view of it
    host::Terminal terminal;
    terminal.set_past_traffic(&past);
    if (context.tuning && logbook) context.tuning->worked = [&](const std::string& call) { return logbook->dupe(call); };
    terminal.set_tuning(context.tuning);
    terminal.set_tuning_control(context.tuning_control.get());
    pc98::MachineConfig config;
    config.clock_8mhz_family = options.clock_family == 8;
    std::string fault_shown;
    pc98::Machine machine(config,
                          pc98::HostDevices{clock, *line, terminal, terminal, *beeper, &signals,
                                            [&](const uint8_t* bytes, size_t n) { past.add(bytes, n); }});
    if (logbook) logbook->attach(&machine, config.directory);
    machine.reactor().add({.fd = [&] { return caught.fd(); },
                           .deadline = [&](int64_t now) { return caught.next_event(now); },
                           .ready = [&](int64_t now) { caught.take(now); }});
    // A line that fails (an adapter unplugged, a sound card or PTT gone)
    // says why on the notice row, once for each new fault.
    machine.reactor().add({.ready = [&](int64_t) {
      const std::string fault = line->fault();
      if (fault == fault_shown) return;
      fault_shown = fault;
      if (!fault.empty()) host::post_notice(fault);
    }});
    // The end of a practice contest: how it went, while the program runs.
    bool summarised = false;
    machine.reactor().add({.ready = [&](int64_t) {
      if (summarised || !*context.practice_over || options.program_args.empty()) return;
      summarised = true;
      for (const std::string& text : host::practice_summary(context.truth_path, options.program_args[0]))
        host::post_notice(text);
    }});
    status = machine.run_program(tekben_main, program_reset, options.program_args);
    std::string loss;
    status = host::status_after_log_loss(status, machine.dos().bytes_lost(), &loss);
  }
  // And once more with the whole log.
  if (!context.truth_path.empty() && !options.program_args.empty())
    for (const std::string& text : host::practice_summary(context.truth_path, options.program_args[0]))
      host::post_notice(text);
  notices.print(stderr, "tekben");
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  host::CommandLine options;
  std::string error;
  if (!host::parse_command_line(argc, argv, std::getenv("TEKBEN_PORT"), &options, &error))
    return cli::usage_error("tekben", error);
  if (options.help) return cli::show_help(host::usage_text());
  if (options.version) return cli::show_version("tekben");
  if (const std::string bad = tnc::ptt_setting_error(options.ptt); !bad.empty())
    return cli::usage_error("tekben", "--ptt: " + bad);
  if (!options.init_call.empty()) return init(options.init_call);
  if (options.list) {
    std::fputs(host::format_serial_ports(host::serial_ports()).c_str(), stdout);
    return 0;
  }
  return run(options);
}
