/*
 * Runs the program on the PC-98 machine in virtual time, driven by a script. run_scenario() reads
 * the script twice: once to refuse a bad one before anything starts, then through ScenarioKeys,
 * which the machine polls for keys and which carries out the commands as their time comes. Keys
 * and line text are queued with their times, screens are taken on the spot, and a deadline ends a
 * program that does not finish. Events leave as trace lines through the caller's output, or are
 * gathered in the result.
 */
#include "wiring/scenario.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <sstream>

#include "platform/host/beeper.h"
#include "platform/host/display.h"
#include "platform/host/notices.h"
#include "wiring/log_loss.h"
#include "platform/host/script_keys.h"
#include "platform/host/script_line.h"
#include "platform/pc98/machine.h"
#include "platform/pc98/screen_snapshot.h"
#include "tnc/tnc_line.h"
#include "wiring/line_factory.h"
#include "wiring/practice.h"
#include "wiring/station_files.h"

namespace host {
namespace {

// How long the program may go on after the last command of a script without expect-exit; the time
// limit can cut it shorter.
constexpr int64_t kFinalWait = 600 * kSecond;

struct Command {
  enum Kind { kWait, kKey, kFkey, kRx, kCts, kScreen, kExpectExit } kind;
  int64_t duration = 0;  // wait, expect-exit
  std::string text;      // key, rx
  int number = 0;        // fkey; cts 1 or 0
  int line = 0;
};

bool parse_seconds(const std::string& text, int64_t* ns) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The upper limit keeps the result in range: 1e9 s are 1e18 ns, which int64_t holds. Adding 0.5
  // below rounds to the nearest nanosecond, so "0.25" gives 250000000.
  if (text.empty() || *end || value < 0 || value > 1e9) return false;
  *ns = static_cast<int64_t>(value * 1e9 + 0.5);
  return true;
}

// A script read a command at a time, so that a long one costs no memory.
class ScriptReader {
 public:
  // Without the scripted TNC (on the simulated band) rx and cts are errors.
  ScriptReader(std::istream& in, bool scripted_tnc) : in_(in), scripted_tnc_(scripted_tnc) {}
  // The next command; false at the end, or at a line that does not parse
  // (error() says which) or a read that failed.
  bool next(Command* command) {
    std::string line;
    // An error stays: after a line that failed, each later call returns false and the first
    // message is kept.
    while (error_.empty() && std::getline(in_, line)) {
      // Blank lines and comments count too, so that the number in a message is the line's place in
      // the file.
      ++number_;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      return parse(line, command);
    }
    // bad() tells a failed read from the plain end of the script, which is no error.
    if (in_.bad() && error_.empty()) error_ = "cannot read the script";
    return false;
  }
  const std::string& error() const { return error_; }

 private:
  bool parse(const std::string& line, Command* command) {
    const size_t space = line.find(' ');
    const std::string word = line.substr(0, space);
    // Only the first space separates; more of them belong to the text, so "key" with two spaces
    // and A types a space and then A.
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    *command = Command{};
    command->line = number_;
    auto fail = [&](const std::string& why) {
      error_ = "script line " + std::to_string(number_) + ": " + why;
      return false;
    };
    if (word == "wait" || word == "expect-exit") {
      command->kind = word == "wait" ? Command::kWait : Command::kExpectExit;
      if (!parse_seconds(rest, &command->duration)) return fail("bad number of seconds: " + rest);
    } else if (!scripted_tnc_ && (word == "rx" || word == "cts")) {
      return fail(word + " needs the scripted TNC, not the simulated band");
    } else if (word == "key" || word == "rx") {
      command->kind = word == "key" ? Command::kKey : Command::kRx;
      if (!decode_script_text(rest, &command->text)) return fail("bad escape in: " + rest);
    } else if (word == "fkey") {
      command->kind = Command::kFkey;
      char* end = nullptr;
      command->number = static_cast<int>(std::strtol(rest.c_str(), &end, 10));
      // Refuses an empty text and one with anything after the digits, such as "5x", as well as
      // numbers out of range.
      if (rest.empty() || *end || command->number < 1 || command->number > 20)
        return fail("fkey takes 1 to 20");
    } else if (word == "cts") {
      command->kind = Command::kCts;
      if (rest != "on" && rest != "off") return fail("cts takes on or off");
      command->number = rest == "on";
    } else if (word == "screen") {
      command->kind = Command::kScreen;
    } else {
      return fail("unknown command " + word);
    }
    return true;
  }

  std::istream& in_;
  const bool scripted_tnc_;
  int number_ = 0;
  std::string error_;
};

std::string format_time(int64_t ns) {
  char text[32];
  // Cut to milliseconds, not rounded: 12345678901 ns gives "12.345".
  std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(ns / kSecond),
                static_cast<long long>(ns % kSecond / kMillisecond));
  return text;
}

// Thrown from ScenarioKeys::poll() through the running program up to run_scenario(), which is how
// a program that does not end by itself is left.
struct ScriptTimeout {};

// The scenario's clockwork as the machine's key source.  It reads and walks
// the script as virtual time reaches each command, so a long script costs
// no memory ahead of time: keys go to the scripted keyboard, TNC text and
// CTS to the scripted line, snapshots are taken, and the deadline for the
// end of the program is kept.
class ScenarioKeys final : public KeySource {
 public:
  ScenarioKeys(std::istream& script, bool scripted_tnc, ScriptLine& line,
               std::function<void(const std::string&)> screen_out,
               std::function<void(const std::string&)> attributes_out, int64_t time_limit)
      : reader_(script, scripted_tnc), line_(line), screen_out_(std::move(screen_out)),
        attributes_out_(std::move(attributes_out)), limit_(time_limit), deadline_(time_limit) {
    // One command is read ahead, so that next_event() can tell when the script needs its first
    // wake.
    more_ = reader_.next(&next_);
  }

  const pc98::TextScreen* screen = nullptr;

  bool poll(int64_t now, KeyPress* key) override {
    // The walk comes before the test, since it may set a nearer deadline.
    walk(now);
    if (now >= deadline_) throw ScriptTimeout{};
    return keys_.poll(now, key);
  }
  int64_t next_event(int64_t now) const override {
    int64_t next = std::min(deadline_, keys_.next_event(now));
    // A command already due asks for a wake now, not at a time gone by. Once stopped_ is set the
    // script needs no more wakes, only the deadline and the keys do.
    if (more_ && !stopped_) next = std::min(next, std::max(now, time_));
    return next;
  }
  // After the end: what is left of the script shows the final screen.
  void finish() {
    // Of the commands after expect-exit only the screens are carried out; keys, waits and line
    // commands are read and dropped.
    for (; more_; more_ = reader_.next(&next_))
      if (next_.kind == Command::kScreen) snapshot();
  }
  // A read of the script that failed during the run; empty: none.
  const std::string& error() const { return reader_.error(); }

 private:
  void walk(int64_t now) {
    // Only waits move time_, so commands between two waits share one time. For "key A", "wait 2",
    // "key B" from 0, the A is queued at 0 s and the B at 2 s, once the clock has reached it.
    while (more_ && !stopped_ && time_ <= now) {
      // Moved out first, as the read ahead on the next line overwrites next_.
      const Command command = std::move(next_);
      more_ = reader_.next(&next_);
      switch (command.kind) {
        case Command::kWait: time_ += command.duration; break;
        case Command::kKey: keys_.type(time_, command.text); break;
        case Command::kFkey: keys_.press_function(time_, command.number); break;
        case Command::kRx: line_.deliver(time_, command.text); break;
        case Command::kCts: line_.set_cts(time_, command.number); break;
        case Command::kScreen: snapshot(); break;
        case Command::kExpectExit:
          // Counted from the script's time and held to the limit: expect-exit 5 at 10 s with a
          // limit of 12 s gives 12 s.
          deadline_ = std::min(limit_, time_ + command.duration);
          stopped_ = true;  // the rest runs once the program has ended
          break;
      }
    }
    // A script that ran out without expect-exit gets its deadline here; stopped_ makes sure that
    // this happens once.
    if (!more_ && !stopped_) {
      deadline_ = std::min(limit_, time_ + kFinalWait);
      stopped_ = true;
    }
  }
  void snapshot() {
    // A row of 80 equal signs closes each snapshot, so that several can follow one another in one
    // output.
    const std::string end(80, '=');
    if (screen_out_) screen_out_(pc98::snapshot_text(*screen) + end + "\n");
    if (attributes_out_) attributes_out_(pc98::snapshot_attributes(*screen) + end + "\n");
  }

  ScriptReader reader_;
  Command next_{};  // the command to come, while more_
  bool more_ = false;
  ScriptLine& line_;
  std::function<void(const std::string&)> screen_out_;
  std::function<void(const std::string&)> attributes_out_;
  ScriptKeys keys_;
  // The sum of the waits passed so far; it can lie ahead of the clock, and the walk then pauses.
  int64_t time_ = 0;
  int64_t limit_;
  int64_t deadline_;
  bool stopped_ = false;
};

// The beeper as trace lines.
class TraceBeeper final : public Beeper {
 public:
  explicit TraceBeeper(std::function<void(const std::string&)> out) : out_(std::move(out)) {}
  void set(int64_t now, bool on) override {
    // Only a change is traced; setting the same state again writes nothing.
    if (on == on_) return;
    on_ = on;
    if (out_) out_(format_time(now) + (on ? " beep on\n" : " beep off\n"));
  }

 private:
  std::function<void(const std::string&)> out_;
  bool on_ = false;
};

}  // namespace

bool decode_script_text(const std::string& text, std::string* bytes) {
  bytes->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      *bytes += text[i];
      continue;
    }
    // A backslash with nothing after it is an error. On any failure *bytes is left with what was
    // decoded before it.
    if (++i >= text.size()) return false;
    switch (text[i]) {
      case 'r': *bytes += '\r'; break;
      case 'n': *bytes += '\n'; break;
      case 't': *bytes += '\t'; break;
      case 'e': *bytes += '\x1b'; break;
      case '\\': *bytes += '\\'; break;
      case 'x': {
        // Two digits have to follow the x: "\x41" gives A, "\x4" at the end of the text fails.
        if (i + 2 >= text.size()) return false;
        const std::string hex = text.substr(i + 1, 2);
        // Tested by hand because strtol() would also take a sign or a space, as in "+4".
        if (!std::isxdigit(static_cast<unsigned char>(hex[0])) ||
            !std::isxdigit(static_cast<unsigned char>(hex[1])))
          return false;
        *bytes += static_cast<char>(std::strtol(hex.c_str(), nullptr, 16));
        // Passes the two digits; the loop's own step then moves on to the next character.
        i += 2;
        break;
      }
      default: return false;
    }
  }
  return true;
}

ScenarioResult run_scenario(const ScenarioOptions& options, const std::string& script,
                            const std::vector<std::string>& program_args, ProgramEntry entry,
                            void (*reset)(), const ScenarioOutput* output) {
  std::istringstream in(script);
  return run_scenario(options, in, program_args, entry, reset, output);
}

ScenarioResult run_scenario(const ScenarioOptions& options, std::istream& script,
                            const std::vector<std::string>& program_args, ProgramEntry entry,
                            void (*reset)(), const ScenarioOutput* output) {
  ScenarioResult result;
  // The whole script is read once to check it, then again as it runs; a
  // stream that cannot go back (a pipe) is kept in memory for that.
  std::stringstream kept_script;
  std::istream* in = &script;
  // A position below 0 marks a stream that cannot be rewound, so its text is copied to one that
  // can.
  if (script.tellg() < 0) {
    script.clear();
    kept_script << script.rdbuf();
    in = &kept_script;
  }
  // The caller's stream may stand past its beginning, so the second reading returns to this place
  // and not to 0.
  const std::istream::pos_type start = in->tellg();
  {
    // An empty port means the scripted TNC, the only one for which rx and cts are allowed. Reading
    // to the end finds a bad last line before the program has run at all.
    ScriptReader check(*in, options.port.empty());
    Command command;
    while (check.next(&command)) {
    }
    if (!check.error().empty()) {
      result.status = kScriptFailed;
      result.error = check.error();
      return result;
    }
  }
  // Reading to the end left the stream in a failed state, in which seekg() would do nothing.
  in->clear();
  if (!in->seekg(start)) {
    result.status = kScriptFailed;
    result.error = "cannot read the script";
    return result;
  }
  // Without outputs of its own the caller gets everything in the result.
  ScenarioOutput kept;
  if (!output) {
    kept.trace = [&result](const std::string& line) { result.trace += line; };
    kept.tnc_byte = [&result](uint8_t byte) { result.tnc_bytes += static_cast<char>(byte); };
    kept.screen = [&result](const std::string& snapshot) { result.screens += snapshot; };
    kept.screen_attributes = [&result](const std::string& snapshot) { result.attributes += snapshot; };
    output = &kept;
  }

  // The order of the objects from here matters: the machine is made last and so destroyed first,
  // while the clock, line, keys, display and beeper it refers to still exist.
  VirtualClock clock(options.start);
  ScriptLine line;
  // Line events stream out as they happen, in the order of the beeper's.
  line.set_event_sink([output](const ScriptLine::Event& event) {
    if (output->trace) output->trace(ScriptLine::format_event(event) + "\n");
    // Of the line's events only the bytes sent to the TNC go out here; the trace gets them all.
    if (output->tnc_byte && event.kind == ScriptLine::Event::Kind::kTx)
      output->tnc_byte(static_cast<uint8_t>(event.value));
  });
  ScenarioKeys keys(*in, options.port.empty(), line, output->screen, output->screen_attributes, options.time_limit);
  HeadlessDisplay display;
  TraceBeeper beeper(output->trace);
  Notices notices(clock);
  notices.on_notice = [output](const Notice& notice) {
    if (output->trace) output->trace(format_time(notice.at) + " notice " + notice.text + "\n");
  };
  notices.on_status = [output, &clock](StatusItem item, const std::string& text) {
    // Other status items, such as the name of the log, are not traced.
    if (output->trace && (item == StatusItem::kQsos || item == StatusItem::kRig))
      output->trace(format_time(clock.now()) + " status " + text + "\n");
  };
  if (!program_args.empty())
    for (const std::string& note : station_file_notes(options.directory, program_args[0])) post_notice(note);
  std::unique_ptr<Logbook> logbook;
  if (options.logbook && !program_args.empty()) {
    logbook = Logbook::open(*options.logbook, program_args[0], &result.error);
    if (!logbook) {
      result.status = kScriptFailed;
      return result;
    }
  }

  // The simulated band in place of the scripted TNC.
  LineContext context;
  // The band runs on the virtual clock, so a contest's truth file is named by the scenario's date.
  context.clock = &clock;
  context.directory = options.directory;
  std::unique_ptr<Line> band;
  if (!options.port.empty()) {
    std::string note;
    band = open_line(options.port, &result.error, &note, "none", &context);
    if (!band) {
      result.status = kScriptFailed;
      return result;
    }
    post_notice(note);
  }
  pc98::MachineConfig config;
  config.directory = options.directory;
  config.clock_8mhz_family = options.clock_8mhz_family;
  pc98::Machine machine(config, pc98::HostDevices{clock, band ? *band : static_cast<Line&>(line), keys, display,
                                                  beeper});
  // The machine needs the keys to be built and the keys need its screen, so the pointer is set
  // afterwards, before the program runs and the first snapshot can be taken.
  keys.screen = &machine.screen();
  if (logbook) logbook->attach(&machine, options.directory);
  const std::string call = program_args.empty() ? "" : program_args[0];
  bool summarised = false;
  // Null for the scripted line and for a band that is no TncLine; neither has air events to trace.
  if (auto* tnc = dynamic_cast<tnc::TncLine*>(band.get())) {
    machine.reactor().add({.ready = [&, tnc](int64_t) {
      tnc::AirEvent event;
      while (tnc->tnc().take_air_event(&event)) {
        // Events are taken even when there is no trace, so that they do not pile up in the TNC.
        if (!output->trace) continue;
        const std::string text = tnc::FrontEnd::format_event(event);  // "12.345 RX ..."
        const size_t space = text.find(' ');
        // The word goes in after the time: "12.345 RX ..." becomes "12.345 air RX ...".
        output->trace(text.substr(0, space) + " air" + text.substr(space) + "\n");
      }
      // The flag is shared with the contest's line, which sets it at the end of the period;
      // `summarised` keeps later wakes from posting the summary again.
      if (summarised || !*context.practice_over || call.empty()) return;
      summarised = true;
      for (const std::string& text : practice_summary(context.truth_path, call)) post_notice(text);
    }});
  }
  try {
    result.status = machine.run_program(entry, reset, program_args);
    result.status = status_after_log_loss(result.status, machine.dos().bytes_lost(), &result.log_loss);
  } catch (const ScriptTimeout&) {
    result.status = kScriptFailed;
    result.error = "the program did not end in time (at " + format_time(clock.now()) + " s)";
  }
  // Run after a timeout too, so that the remaining screens show where the program was stuck.
  keys.finish();
  // An error already set, such as the timeout, is kept in preference to a failed read of the
  // script.
  if (!keys.error().empty() && result.error.empty()) {
    result.status = kScriptFailed;
    result.error = keys.error();
  }
  // truth_path is empty unless a contest band was opened, so other runs post no summary.
  if (!context.truth_path.empty() && !call.empty())
    for (const std::string& text : practice_summary(context.truth_path, call)) post_notice(text);
  return result;
}

}  // namespace host
