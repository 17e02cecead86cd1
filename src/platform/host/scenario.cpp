/*
 * Runs a program on a simulated machine under a script and gathers its exit status, screens, sent
 * bytes and event trace. The script is parsed whole first, then laid out on a virtual timeline
 * where only waits move time on: keys go to the scripted key source, line input to the scripted
 * line, snapshot times to ScenarioKeys. While the program runs, ScenarioKeys::poll takes the
 * snapshots that are due and ends an overrun by throwing ScriptTimeout. The last snapshots read
 * the machine's screen, so they are taken before the machine is destroyed; the trace is put
 * together afterwards.
 */
#include "platform/host/scenario.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/host/beeper.h"
#include "platform/host/display.h"
#include "platform/host/script_keys.h"
#include "platform/host/script_line.h"
#include "platform/pc98/machine.h"
#include "platform/pc98/screen_text.h"

namespace host {
namespace {

// How long the program may run on after the last scripted moment when the script has no
// expect-exit.
constexpr int64_t kFinalWait = 600 * kSecond;

struct Command {
  enum Kind { kWait, kKey, kFkey, kRx, kCts, kScreen, kExpectExit } kind;
  int64_t duration = 0;  // wait, expect-exit
  std::string text;      // key, rx
  int number = 0;        // fkey; cts 1 or 0
  int line = 0;
};

// Takes the whole text or nothing: *end is nonzero when characters are left over, as in "2s". The
// upper bound of 1e9 seconds is 1e18 ns, which int64_t still holds. Adding 0.5 before the cast
// rounds to the nearest nanosecond, so "0.25" gives 250000000.
bool parse_seconds(const std::string& text, int64_t* ns) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end || value < 0 || value > 1e9) return false;
  *ns = static_cast<int64_t>(value * 1e9 + 0.5);
  return true;
}

// Stops at the first bad line and puts its number in *error. Commands read before that line stay
// in *commands, so they mean nothing after a false result.
bool parse_script(const std::string& script, std::vector<Command>* commands, std::string* error) {
  std::istringstream in(script);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t space = line.find(' ');
    const std::string word = line.substr(0, space);
    // Only the first space separates: in "key  a" the second space belongs to the text and is
    // typed.
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    Command command{};
    command.line = number;
    auto fail = [&](const std::string& why) {
      *error = "script line " + std::to_string(number) + ": " + why;
      return false;
    };
    if (word == "wait" || word == "expect-exit") {
      command.kind = word == "wait" ? Command::kWait : Command::kExpectExit;
      if (!parse_seconds(rest, &command.duration)) return fail("bad number of seconds: " + rest);
    } else if (word == "key" || word == "rx") {
      command.kind = word == "key" ? Command::kKey : Command::kRx;
      if (!decode_script_text(rest, &command.text)) return fail("bad escape in: " + rest);
    } else if (word == "fkey") {
      command.kind = Command::kFkey;
      char* end = nullptr;
      command.number = static_cast<int>(std::strtol(rest.c_str(), &end, 10));
      if (rest.empty() || *end || command.number < 1 || command.number > 20)
        return fail("fkey takes 1 to 20");
    } else if (word == "cts") {
      command.kind = Command::kCts;
      if (rest != "on" && rest != "off") return fail("cts takes on or off");
      command.number = rest == "on";
    } else if (word == "screen") {
      command.kind = Command::kScreen;
    } else {
      return fail("unknown command " + word);
    }
    commands->push_back(command);
  }
  return true;
}

// Cuts off what is below a millisecond instead of rounding: 1250900000 ns gives "1.250".
std::string format_time(int64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(ns / kSecond),
                static_cast<long long>(ns % kSecond / kMillisecond));
  return text;
}

// Thrown out of poll to unwind the running program. It has no base class, so a handler for
// std::exception on the way does not stop it.
struct ScriptTimeout {};

// The scenario's clockwork as the machine's key source: the scripted keys,
// the screen snapshots at their times and the deadline for the program.
class ScenarioKeys final : public KeySource {
 public:
  ScriptKeys keys;
  std::vector<int64_t> snapshots;  // times, ascending
  int64_t deadline = kForever;
  const pc98::TextScreen* screen = nullptr;
  std::string screens;

  // Snapshots come before the deadline check and the keys: one due at the same moment as a key
  // shows the screen before the program gets that key, and one due at the deadline is still taken.
  bool poll(int64_t now, KeyPress* key) override {
    while (next_snapshot_ < snapshots.size() && snapshots[next_snapshot_] <= now) {
      take_snapshot();
      ++next_snapshot_;
    }
    if (now >= deadline) throw ScriptTimeout{};
    return keys.poll(now, key);
  }
  int64_t next_event(int64_t now) const override {
    int64_t next = std::min(deadline, keys.next_event(now));
    // An overdue snapshot counts as due now, not in the past: one for 3 s, asked about at 5 s,
    // gives 5 s unless something else is earlier.
    if (next_snapshot_ < snapshots.size()) next = std::min(next, std::max(now, snapshots[next_snapshot_]));
    return next;
  }
  void take_snapshot() {
    screens += pc98::snapshot_text(*screen);
    screens += std::string(80, '=') + "\n";
  }
  size_t snapshots_left() const { return snapshots.size() - next_snapshot_; }

 private:
  size_t next_snapshot_ = 0;
};

}  // namespace

// On failure *bytes keeps what was decoded before the bad escape, so it is complete only when the
// result is true.
bool decode_script_text(const std::string& text, std::string* bytes) {
  bytes->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      *bytes += text[i];
      continue;
    }
    if (++i >= text.size()) return false;
    switch (text[i]) {
      case 'r': *bytes += '\r'; break;
      case 'n': *bytes += '\n'; break;
      case 't': *bytes += '\t'; break;
      case 'e': *bytes += '\x1b'; break;
      case '\\': *bytes += '\\'; break;
      case 'x': {
        // Here i stands on the 'x', and both digits after it must exist. For "\x1b" the two digits
        // are "1b"; moving i by 2 leaves it on the 'b', and the loop's own step goes past it.
        if (i + 2 >= text.size()) return false;
        const std::string hex = text.substr(i + 1, 2);
        // The digits are checked first because strtol alone would also accept a space or a sign,
        // as in "+5".
        if (!std::isxdigit(static_cast<unsigned char>(hex[0])) ||
            !std::isxdigit(static_cast<unsigned char>(hex[1])))
          return false;
        *bytes += static_cast<char>(std::strtol(hex.c_str(), nullptr, 16));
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
                            void (*reset)()) {
  ScenarioResult result;
  std::vector<Command> commands;
  if (!parse_script(script, &commands, &result.error)) {
    result.status = kScriptFailed;
    return result;
  }

  // These live outside the machine's block because the keys, the line and the beeper are still
  // read once the machine is gone.
  VirtualClock clock(options.start);
  ScriptLine line;
  ScenarioKeys keys;
  HeadlessDisplay display;
  RecorderBeeper beeper;

  // Lay the commands out on the timeline; what follows expect-exit runs
  // once the program has ended.
  int64_t t = 0;
  // The size of the list stands for "no expect-exit yet", which keeps the layout loop going. If
  // expect-exit is the last command, i + 1 is that same size, but the loop is at its end anyway
  // and no commands are left over.
  size_t after_exit = commands.size();
  for (size_t i = 0; i < commands.size() && after_exit == commands.size(); ++i) {
    const Command& command = commands[i];
    switch (command.kind) {
      case Command::kWait: t += command.duration; break;
      case Command::kKey: keys.keys.type(t, command.text); break;
      case Command::kFkey: keys.keys.press_function(t, command.number); break;
      case Command::kRx: line.deliver(t, command.text); break;
      case Command::kCts: line.set_cts(t, command.number); break;
      case Command::kScreen: keys.snapshots.push_back(t); break;
      case Command::kExpectExit:
        // The limit counts from the scripted time reached so far: "wait 2" and then "expect-exit
        // 5" give a deadline of 7 s.
        keys.deadline = t + command.duration;
        after_exit = i + 1;
        break;
    }
  }
  if (keys.deadline == kForever) keys.deadline = t + kFinalWait;

  pc98::MachineConfig config;
  config.directory = options.directory;
  config.clock_8mhz_family = options.clock_8mhz_family;
  {
    pc98::Machine machine(config, pc98::HostDevices{clock, line, keys, display, beeper});
    keys.screen = &machine.screen();
    std::vector<std::string> args = program_args;
    args.insert(args.begin(), "TEKBEN");
    // argv points into the strings of args, so args must not change from here on. The closing null
    // pointer is what C programs expect at argv[argc].
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    reset();
    try {
      result.status = entry(static_cast<int>(args.size()), argv.data());
      machine.dos().flush_all();
    } catch (const pc98::ProgramExit& end) {
      result.status = end.status;
    } catch (const ScriptTimeout&) {
      result.status = kScriptFailed;
      result.error = "the program did not end in time (at " + format_time(clock.now()) + " s)";
    }
    // Snapshots still due, and those after expect-exit, show the final screen.
    for (size_t i = keys.snapshots_left(); i > 0; --i) keys.take_snapshot();
    // Of the commands after expect-exit only the screen ones act, and they do so after a timeout
    // too.
    for (size_t i = after_exit; i < commands.size(); ++i)
      if (commands[i].kind == Command::kScreen) keys.take_snapshot();
  }

  result.screens = keys.screens;
  result.tnc_bytes = line.sent();
  // One trace, in time order; at equal times the line's events come first.
  std::vector<std::pair<int64_t, std::string>> events;
  for (const ScriptLine::Event& event : line.events())
    events.emplace_back(event.time, ScriptLine::format_event(event));
  for (const RecorderBeeper::Change& change : beeper.changes())
    events.emplace_back(change.time, format_time(change.time) + (change.on ? " beep on" : " beep off"));
  std::stable_sort(events.begin(), events.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& event : events) result.trace += event.second + "\n";
  return result;
}

}  // namespace host
