/*
 * Stands between a terminal and an Air: typed bytes become commands or queued transmit text, and
 * the characters the air reports become timed terminal output and an event record. from_terminal()
 * sorts the input; the air then pulls queued bytes through next_byte() and asks transmitter_off()
 * whether to stay keyed. ^T and ^D travel in the ring among the text, so transmissions typed ahead
 * keep their bounds. from_terminal(), to_terminal() and cts() run advance() first, which brings
 * key, buffer and output state up to the given time before they use it.
 */
#include "tnc/front_end.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tnc/band.h"

namespace tnc {
namespace {

constexpr uint8_t kCtrlC = 0x03;
constexpr uint8_t kCtrlD = 0x04;
constexpr uint8_t kCtrlR = 0x12;
constexpr uint8_t kCtrlT = 0x14;
constexpr uint8_t kBackslash = 0x5C;

constexpr size_t kCommandMax = 127;
constexpr size_t kLineMax = 200;  // a longer line is recorded in pieces
// The two bounded queues overflow differently: a full output queue refuses the new byte, while a
// full event queue gives up its oldest entry.
constexpr size_t kOutMax = 4096;
constexpr size_t kEventsMax = 256;

// %g keeps six significant digits and drops trailing zeros, so 45.45 shows as "45.45" and 50 as
// "50".
std::string number_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// A whole decimal number or one with a fraction, nothing else.
bool parse_number(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  // The end pointer must reach the terminator, so "45x" fails. strtod also accepts "inf" and
  // "nan", which the finite test turns away.
  return end && *end == 0 && std::isfinite(*value);
}

// Goes through double, so "170.0" gives 170 while "170.5" fails. The range test comes before the
// cast, which keeps the conversion to int defined; *value is untouched on failure.
bool parse_whole(const std::string& text, int lo, int hi, int* value) {
  double number = 0;
  if (!parse_number(text, &number) || number < lo || number > hi || number != std::floor(number))
    return false;
  *value = static_cast<int>(number);
  return true;
}

const char* on_off(bool on) { return on ? "ON" : "OFF"; }

}  // namespace

// The ring gets at least one byte because its indices are taken modulo its size. The call sign is
// put in upper case here, as execute() does for one typed later, and the air gets its client
// before its first settings.
FrontEnd::FrontEnd(const Config& config, std::unique_ptr<Air> air)
    : settings_(config.settings),
      high_water_(config.high_water),
      low_water_(config.low_water),
      byte_ns_(config.byte_ns),
      air_(std::move(air)),
      buffer_(std::max<size_t>(config.buffer_size, 1)) {
  settings_.mycall = upper(settings_.mycall);
  air_->attach(this);
  air_->configure(0, settings_);
}

// --- the terminal's side ---------------------------------------------------

void FrontEnd::from_terminal(int64_t now, uint8_t byte) {
  // A transmission may have ended by itself before this byte came. Without catching up first,
  // keyed_ could still be true and the byte would join a transmission already over.
  advance(now);
  if (end_mark_left_ > 0) {
    if (byte == kBackslash) {
      if (--end_mark_left_ == 0) ++stats_.end_marks;
      return;
    }
    // Any other byte breaks off the end mark and is then handled as usual. After ^D, two
    // backslashes and "A", both backslashes are gone, end_marks is unchanged and "A" goes on to
    // the switch.
    end_mark_left_ = 0;
  }
  switch (byte) {
    case kCtrlC:
      mode_ = Mode::kCommand;
      command_.clear();
      reply(now, "\r\ncmd:");
      return;
    case kCtrlR:
      reset_transmission(now);
      command_.clear();
      return;
    case kCtrlT:
      if (mode_ == Mode::kCommand) enter_converse(now);
      if (!keyed_) {
        key_on(now);
      } else {
        // The ^T stays in the ring as a marker; transmitter_off() looks for it once the earlier ^D
        // has been reached.
        push(byte);
      }
      return;
    case kCtrlD:
      if (keyed_) push(byte);
      // Armed even when nothing is keyed, so that the backslashes after a stray ^D are not taken
      // for command text or counted as ignored.
      end_mark_left_ = 3;
      return;
    default:
      break;
  }
  // Command mode is tested before keyed_: while a transmission is still going out, what is typed
  // after ^C goes to the command line and not on the air.
  if (mode_ == Mode::kCommand) {
    command_byte(now, byte);
  } else if (keyed_) {
    push(byte);
  } else {
    ++stats_.ignored;
  }
}

void FrontEnd::command_byte(int64_t now, uint8_t byte) {
  if (byte == '\r') {
    if (settings_.echo) reply(now, "\r\n");
    const std::string line = command_;
    command_.clear();
    execute(now, line);
  } else if (byte == 0x08 || byte == 0x7F) {
    // With nothing typed there is no echo either, so erasing cannot eat into the prompt.
    if (command_.empty()) return;
    command_.pop_back();
    // Step back, overwrite with a space, step back again: this wipes the character on the screen.
    if (settings_.echo) reply(now, "\b \b");
  } else if (byte >= 0x20 && byte < 0x7F && command_.size() < kCommandMax) {
    command_.push_back(static_cast<char>(byte));
    if (settings_.echo) reply(now, std::string(1, static_cast<char>(byte)));
  }
}

// Splits the line into a name and a value trimmed of outer spaces: "  mark  1500 " gives MARK and
// "1500". Spaces inside the value stay, so "MARK 15 00" fails as a number.
void FrontEnd::execute(int64_t now, const std::string& line) {
  const std::string text = upper(line);
  size_t start = text.find_first_not_of(' ');
  std::string name, value;
  if (start != std::string::npos) {
    const size_t end = text.find(' ', start);
    name = text.substr(start, end - start);
    if (end != std::string::npos) {
      const size_t v = text.find_first_not_of(' ', end);
      if (v != std::string::npos) value = text.substr(v, text.find_last_not_of(' ') + 1 - v);
    }
  }
  // The branches change this copy, and setting() makes it current only after the value and the air
  // have both passed it. A refused or merely queried setting therefore leaves settings_ as it was.
  Settings next = settings_;
  // Shared ending of the setting commands. An empty value is a query and is answered before ok is
  // looked at, so callers may pass a failed parse for it. `shown` must hold the old value, since
  // it is also what "was" reports.
  auto setting = [&](const char* key, const std::string& shown, bool ok) {
    if (value.empty()) {
      reply(now, std::string(key) + " " + shown + "\r\n");
    } else if (!ok || !air_->check(next).empty()) {
      reply(now, "?BAD\r\n");
    } else {
      reply(now, std::string(key) + " was " + shown + "\r\n");
      settings_ = next;
      air_->configure(now, settings_);
    }
  };
  // `field` must point into `next`. On a query or a bad word it is set to false there, which has
  // no effect because `next` is then discarded.
  auto flag = [&](const char* key, bool* field) {
    const bool was = *field;
    *field = value == "ON";
    setting(key, on_off(was), value == "ON" || value == "OFF");
  };
  auto whole = [&](const char* key, int lo, int hi, int* field) {
    const int was = *field;
    setting(key, std::to_string(was), parse_whole(value, lo, hi, field));
  };
  double number = 0;
  if (name.empty()) {
    // Just the prompt.
  } else if (name == "K" || name == "CONVERSE") {
    if (!value.empty()) {
      reply(now, "?EH\r\n");
    } else {
      enter_converse(now);
      // Leaves before the prompt at the end, as the terminal is now in converse mode.
      return;
    }
  } else if (name == "MYCALL") {
    next.mycall = value;
    setting("MYCALL", settings_.mycall, looks_like_call(value));
  } else if (name == "RBAUD") {
    const bool ok = parse_number(value, &number) && number >= 10 && number <= 300;
    next.baud = number;
    setting("RBAUD", number_text(settings_.baud), ok);
  } else if (name == "SHIFT") {
    whole("SHIFT", 50, 1000, &next.shift_hz);
  } else if (name == "MARK") {
    whole("MARK", 300, 3000, &next.mark_hz);
  } else if (name == "REVERSE") {
    flag("REVERSE", &next.reverse);
  } else if (name == "USOS") {
    flag("USOS", &next.usos);
  } else if (name == "AFC") {
    // OFF, ON, or the range in Hz (which turns it on).
    const std::string was = settings_.afc ? std::to_string(settings_.afc_hz) : "OFF";
    bool ok = value == "ON" || value == "OFF";
    // ON and OFF leave afc_hz alone, so "AFC 200", "AFC OFF", "AFC ON" comes back with 200 Hz. A
    // number sets the range and turns AFC on in one step.
    if (value == "ON" || value == "OFF")
      next.afc = value == "ON";
    else if ((ok = parse_whole(value, 10, 500, &next.afc_hz)))
      next.afc = true;
    setting("AFC", was, ok);
  } else if (name == "NET") {
    flag("NET", &next.net);
  } else if (name == "SQUELCH") {
    whole("SQUELCH", 0, 100, &next.squelch);
  } else if (name == "TXDELAY") {
    whole("TXDELAY", 0, 2000, &next.txdelay_ms);
  } else if (name == "TXTAIL") {
    whole("TXTAIL", 0, 1000, &next.txtail_ms);
  } else if (name == "ECHO") {
    flag("ECHO", &next.echo);
  } else if (name == "DISPLAY" && value.empty()) {
    const Settings& s = settings_;
    reply(now, "MYCALL " + s.mycall + "\r\nRBAUD " + number_text(s.baud) + "\r\nSHIFT " +
                   std::to_string(s.shift_hz) + "\r\nMARK " + std::to_string(s.mark_hz) +
                   "\r\nREVERSE " + on_off(s.reverse) + "\r\nUSOS " + on_off(s.usos) + "\r\nAFC " +
                   (s.afc ? std::to_string(s.afc_hz) : "OFF") + "\r\nNET " + on_off(s.net) + "\r\nTRACKED " +
                   std::to_string(air_->tracked_mark_hz(s)) + "\r\nSQUELCH " + std::to_string(s.squelch) + "\r\nTXDELAY " +
                   std::to_string(s.txdelay_ms) + "\r\nTXTAIL " + std::to_string(s.txtail_ms) +
                   "\r\nECHO " + on_off(s.echo) + "\r\n");
  } else if (name == "TUNE") {
    // Read before tune() moves the receiver, so the answer can give the old tone. The tone belongs
    // to the air and not to settings_, which is why this does not go through setting().
    const std::string was = std::to_string(air_->tracked_mark_hz(settings_));
    int hz = 0;
    if (value.empty()) {
      reply(now, "TUNE " + was + "\r\n");
    } else if (parse_whole(value, 300, 3000, &hz) && tune(now, hz)) {
      reply(now, "TUNE was " + was + "\r\n");
    } else {
      reply(now, "?BAD\r\n");
    }
  } else if (name == "MAP" && value.empty()) {
    const std::string map = air_->band_map();
    reply(now, map.empty() ? "MAP EMPTY\r\n" : map);
  } else if (name == "HELP" && value.empty()) {
    reply(now,
          "MYCALL RBAUD SHIFT MARK REVERSE USOS AFC NET SQUELCH TXDELAY TXTAIL ECHO DISPLAY TUNE MAP HELP "
          "K\r\n");
  } else {
    reply(now, "?EH\r\n");
  }
  reply(now, "cmd:");
}

bool FrontEnd::tune(int64_t now, int mark_hz) { return air_->tune(now, mark_hz); }

// Changes only the switch; the range in afc_hz stays as last set.
void FrontEnd::set_afc(int64_t now, bool on) {
  settings_.afc = on;
  air_->configure(now, settings_);
}

// Gives each byte its arrival time, one byte time after the previous byte or after `now`,
// whichever is later. With an idle line and 8,333,333 ns a byte, "OK" at time 0 arrives at
// 8,333,333 and 16,666,666. A dropped byte takes up no line time.
void FrontEnd::reply(int64_t now, const std::string& text) {
  for (char c : text) {
    if (out_.size() >= kOutMax) {
      ++stats_.output_lost;
      continue;
    }
    // A byte has arrived once its last bit has.
    last_out_at_ = std::max(now, last_out_at_) + byte_ns_;
    out_.push_back({last_out_at_, static_cast<uint8_t>(c)});
  }
}

void FrontEnd::enter_converse(int64_t now) {
  mode_ = Mode::kConverse;
  air_->on_converse(now);
}

void FrontEnd::key_on(int64_t at) {
  keyed_ = true;
  // Our own carrier covers the band: a line being heard ends here.
  flush_line(at, &heard_, AirEvent::Kind::kHeard);
  // Recorded before the air is keyed, so TX-ON stands ahead of whatever the air reports from then
  // on.
  record(AirEvent::Kind::kTransmitterOn, at, at, {});
  air_->key_on(at);
}

// Queued text goes even when the transmitter is off. When it is on, the part of the line already
// sent is recorded before the ABORTED entry, which keeps the record in order.
void FrontEnd::reset_transmission(int64_t now) {
  buffer_head_ = buffer_count_ = 0;
  update_cts();
  if (!keyed_) return;
  air_->abort(now);
  flush_line(now, &sent_, AirEvent::Kind::kSent);
  keyed_ = false;
  record(AirEvent::Kind::kTransmitterOff, now, now, "ABORTED");
}

void FrontEnd::push(uint8_t byte) {
  if (buffer_count_ == buffer_.size()) {
    ++stats_.lost;
    return;
  }
  // The free slot lies buffer_count_ places after the head, wrapping at the end: with size 4, head
  // 3 and count 2 it is index (3 + 2) % 4 = 1.
  buffer_[(buffer_head_ + buffer_count_) % buffer_.size()] = byte;
  ++buffer_count_;
  update_cts();
}

uint8_t FrontEnd::pop() {
  const uint8_t byte = buffer_[buffer_head_];
  buffer_head_ = (buffer_head_ + 1) % buffer_.size();
  --buffer_count_;
  update_cts();
  return byte;
}

// Between the two marks CTS keeps its last state, so it does not flicker with each byte. With
// marks 512 and 128 it goes off at 513 bytes and comes back at 127. Every change of buffer_count_
// must be followed by this call.
void FrontEnd::update_cts() {
  if (buffer_count_ > high_water_) cts_ = false;
  if (buffer_count_ < low_water_) cts_ = true;
}

bool FrontEnd::to_terminal(int64_t now, uint8_t* byte) {
  advance(now);
  if (out_.empty() || out_.front().at > now) return false;
  *byte = out_.front().byte;
  out_.pop_front();
  return true;
}

bool FrontEnd::cts(int64_t now) {
  advance(now);
  return cts_;
}

// --- time ------------------------------------------------------------------

void FrontEnd::advance(int64_t now) { air_->advance(now); }

int64_t FrontEnd::next_event(int64_t now) const {
  int64_t next = air_->next_event();
  // Arrival times only grow along the queue.
  const auto coming = std::upper_bound(out_.begin(), out_.end(), now,
                                       [](int64_t t, const Out& out) { return t < out.at; });
  if (coming != out_.end()) next = std::min(next, coming->at);
  return next;
}

int64_t FrontEnd::output_ready_at(int64_t now) const {
  return out_.empty() ? kNever : std::max(now, out_.front().at);
}

// --- the air's side --------------------------------------------------------

AirClient::Next FrontEnd::next_byte(int64_t, uint8_t* byte) {
  // Markers are used up here and do not reach the air as characters. An empty ring gives kIdle,
  // not kEnd: the transmission stays open until a ^D comes.
  while (buffer_count_ > 0) {
    const uint8_t next = pop();
    if (next == kCtrlT) continue;  // already on
    if (next == kCtrlD) return Next::kEnd;
    *byte = next;
    ++stats_.taken;
    return Next::kByte;
  }
  return Next::kIdle;
}

// Returns true when a queued transmission follows and the air is to stay on. If "AB^TCQ" is left
// after the ^D, A and B count as ignored, the ^T is removed, and "CQ" remains for next_byte().
bool FrontEnd::transmitter_off(int64_t at) {
  flush_line(at, &sent_, AirEvent::Kind::kSent);
  keyed_ = false;
  record(AirEvent::Kind::kTransmitterOff, at, at, {});
  // What follows waits for a ^T; text without one goes nowhere.
  while (buffer_count_ > 0 && buffer_[buffer_head_] != kCtrlT) {
    pop();
    ++stats_.ignored;
  }
  if (buffer_count_ == 0) return false;
  pop();
  keyed_ = true;
  flush_line(at, &heard_, AirEvent::Kind::kHeard);
  record(AirEvent::Kind::kTransmitterOn, at, at, {});
  return true;
}

void FrontEnd::sent(int64_t begin, int64_t end, int ch) {
  character(end, begin, ch, &sent_, AirEvent::Kind::kSent);
}

void FrontEnd::heard(int64_t begin, int64_t end, int ch) {
  character(end, begin, ch, &heard_, AirEvent::Kind::kHeard);
  // Lines are recorded in both modes, but characters reach the terminal only in converse. Their
  // time is the end of the character, not the moment of asking, so output timing does not depend
  // on polling.
  if (mode_ == Mode::kConverse) reply(end, std::string(1, static_cast<char>(ch)));
}

// --- the record ------------------------------------------------------------

void FrontEnd::character(int64_t at, int64_t begin, int ch, LineBuilder* line,
                         AirEvent::Kind kind) {
  if (ch == '\r') return;
  if (ch == '\n') {
    // An empty line has no first character to take its start from, so the line feed's own start is
    // used; the line is still recorded.
    if (line->text.empty()) line->begin = begin;
    record(kind, line->begin, at, std::move(line->text));
    // A moved-from string has no specified contents, so it is cleared before the next line builds
    // on it.
    line->text.clear();
    return;
  }
  if (line->text.empty()) line->begin = begin;
  line->text.push_back(static_cast<char>(ch));
  // The piece is recorded on reaching 200 characters, and the next character starts a new one with
  // its own begin time.
  if (line->text.size() >= kLineMax) flush_line(at, line, kind);
}

void FrontEnd::flush_line(int64_t at, LineBuilder* line, AirEvent::Kind kind) {
  if (line->text.empty()) return;
  record(kind, line->begin, at, std::move(line->text));
  line->text.clear();
}

void FrontEnd::record(AirEvent::Kind kind, int64_t begin, int64_t end, std::string text) {
  if (events_.size() >= kEventsMax) {
    events_.pop_front();
    ++stats_.events_lost;
  }
  events_.push_back({kind, begin, end, std::move(text)});
}

bool FrontEnd::take_air_event(AirEvent* event) {
  if (events_.empty()) return false;
  *event = std::move(events_.front());
  events_.pop_front();
  return true;
}

std::string FrontEnd::format_event(const AirEvent& event) {
  // Indexed by AirEvent::Kind, so the order must match the enum.
  static const char* const kKinds[] = {"TX-ON", "TX", "TX-OFF", "RX"};
  // Whole milliseconds, cut off and not rounded: 12,345,678,901 ns gives 12345, printed as
  // "12.345".
  const long long ms = event.end / 1'000'000;
  char head[48];
  std::snprintf(head, sizeof head, "%lld.%03lld %s", ms / 1000, ms % 1000,
                kKinds[static_cast<int>(event.kind)]);
  std::string text = head;
  if (!event.text.empty()) text += " " + event.text;
  return text;
}

}  // namespace tnc
