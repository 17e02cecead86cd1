#include "tnc/simulator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tnc {
namespace {

constexpr uint8_t kCtrlC = 0x03;
constexpr uint8_t kCtrlD = 0x04;
constexpr uint8_t kCtrlR = 0x12;
constexpr uint8_t kCtrlT = 0x14;
constexpr uint8_t kBackslash = 0x5C;

constexpr size_t kCommandMax = 127;
constexpr size_t kLineMax = 200;        // a longer line is recorded in pieces
constexpr size_t kTranscriptMax = 4096;  // what the band reads of one transmission
constexpr size_t kOutMax = 4096;
constexpr size_t kEventsMax = 256;

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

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
  return end && *end == 0 && std::isfinite(*value);
}

}  // namespace

Simulator::Simulator(const Config& config)
    : mycall_(upper(config.mycall)),
      baud_(config.rtty_baud),
      shift_(config.shift_hz),
      high_water_(config.high_water),
      low_water_(config.low_water),
      byte_ns_(config.byte_ns),
      buffer_(std::max<size_t>(config.buffer_size, 1)),
      band_(config.seed) {}

int64_t Simulator::slot_ns() const { return std::llround(7.5e9 / baud_); }

// --- the terminal's side ---------------------------------------------------

void Simulator::from_terminal(int64_t now, uint8_t byte) {
  advance(now);
  if (end_mark_left_ > 0) {
    if (byte == kBackslash) {
      if (--end_mark_left_ == 0) ++stats_.end_marks;
      return;
    }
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
        push(byte);
      }
      return;
    case kCtrlD:
      if (keyed_) push(byte);
      end_mark_left_ = 3;
      return;
    default:
      break;
  }
  if (mode_ == Mode::kCommand) {
    command_byte(now, byte);
  } else if (keyed_) {
    push(byte);
  } else {
    ++stats_.ignored;
  }
}

void Simulator::command_byte(int64_t now, uint8_t byte) {
  if (byte == '\r') {
    if (echo_) reply(now, "\r\n");
    const std::string line = command_;
    command_.clear();
    execute(now, line);
  } else if (byte == 0x08 || byte == 0x7F) {
    if (command_.empty()) return;
    command_.pop_back();
    if (echo_) reply(now, "\b \b");
  } else if (byte >= 0x20 && byte < 0x7F && command_.size() < kCommandMax) {
    command_.push_back(static_cast<char>(byte));
    if (echo_) reply(now, std::string(1, static_cast<char>(byte)));
  }
}

void Simulator::execute(int64_t now, const std::string& line) {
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
  auto setting = [&](const char* key, const std::string& shown, bool ok, auto apply) {
    if (value.empty()) {
      reply(now, std::string(key) + " " + shown + "\r\n");
    } else if (!ok) {
      reply(now, "?BAD\r\n");
    } else {
      reply(now, std::string(key) + " was " + shown + "\r\n");
      apply();
    }
  };
  double number = 0;
  if (name.empty()) {
    // Just the prompt.
  } else if (name == "K" || name == "CONVERSE") {
    if (!value.empty()) {
      reply(now, "?EH\r\n");
    } else {
      enter_converse(now);
      return;
    }
  } else if (name == "MYCALL") {
    setting("MYCALL", mycall_, looks_like_call(value), [&] { mycall_ = value; });
  } else if (name == "RBAUD") {
    const bool ok = parse_number(value, &number) && number >= 10 && number <= 300;
    setting("RBAUD", number_text(baud_), ok, [&] { baud_ = number; });
  } else if (name == "SHIFT") {
    const bool ok = parse_number(value, &number) && number >= 50 && number <= 1000 &&
                    number == std::floor(number);
    setting("SHIFT", std::to_string(shift_), ok, [&] { shift_ = static_cast<int>(number); });
  } else if (name == "ECHO") {
    setting("ECHO", echo_ ? "ON" : "OFF", value == "ON" || value == "OFF",
            [&] { echo_ = value == "ON"; });
  } else if (name == "DISPLAY" && value.empty()) {
    reply(now, "MYCALL " + mycall_ + "\r\nRBAUD " + number_text(baud_) + "\r\nSHIFT " +
                   std::to_string(shift_) + "\r\nECHO " + (echo_ ? "ON" : "OFF") + "\r\n");
  } else if (name == "HELP" && value.empty()) {
    reply(now, "MYCALL RBAUD SHIFT ECHO DISPLAY HELP K\r\n");
  } else {
    reply(now, "?EH\r\n");
  }
  reply(now, "cmd:");
}

void Simulator::reply(int64_t now, const std::string& text) {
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

void Simulator::enter_converse(int64_t now) {
  mode_ = Mode::kConverse;
  band_.on_converse(now);
}

void Simulator::reset_transmission(int64_t now) {
  buffer_head_ = buffer_count_ = 0;
  update_cts();
  if (keyed_) key_off(now, true);
}

void Simulator::push(uint8_t byte) {
  if (buffer_count_ == buffer_.size()) {
    ++stats_.lost;
    return;
  }
  buffer_[(buffer_head_ + buffer_count_) % buffer_.size()] = byte;
  ++buffer_count_;
  update_cts();
}

uint8_t Simulator::pop() {
  const uint8_t byte = buffer_[buffer_head_];
  buffer_head_ = (buffer_head_ + 1) % buffer_.size();
  --buffer_count_;
  update_cts();
  return byte;
}

void Simulator::update_cts() {
  if (buffer_count_ > high_water_) cts_ = false;
  if (buffer_count_ < low_water_) cts_ = true;
}

bool Simulator::to_terminal(int64_t now, uint8_t* byte) {
  advance(now);
  if (out_.empty() || out_.front().at > now) return false;
  *byte = out_.front().byte;
  out_.pop_front();
  return true;
}

bool Simulator::cts(int64_t now) {
  advance(now);
  return cts_;
}

// --- time ------------------------------------------------------------------

int64_t Simulator::band_start_at() const {
  if (band_on_ || keyed_) return kNever;
  const int64_t due = band_.next_due();
  return due == kNever ? kNever : std::max(due, clock_);
}

void Simulator::advance(int64_t now) {
  for (;;) {
    // In a tie our own transmitter goes first, then the band's signal.
    const int64_t tx = keyed_ ? tx_slot_at_ : kNever;
    const int64_t rx = band_on_ ? band_slot_at_ : kNever;
    const int64_t start = band_start_at();
    const int64_t t = std::min({tx, rx, start});
    if (t > now) break;
    clock_ = t;
    if (t == tx) {
      tx_slot(t);
    } else if (t == rx) {
      band_slot(t);
    } else {
      band_start(t);
    }
  }
  clock_ = std::max(clock_, now);
}

int64_t Simulator::next_event(int64_t now) const {
  int64_t next = std::min({keyed_ ? tx_slot_at_ : kNever, band_on_ ? band_slot_at_ : kNever,
                           band_start_at()});
  // Arrival times only grow along the queue.
  const auto coming = std::upper_bound(out_.begin(), out_.end(), now,
                                       [](int64_t t, const Out& out) { return t < out.at; });
  if (coming != out_.end()) next = std::min(next, coming->at);
  return next;
}

int64_t Simulator::output_ready_at(int64_t now) const {
  return out_.empty() ? kNever : std::max(now, out_.front().at);
}

// --- the air ---------------------------------------------------------------

void Simulator::key_on(int64_t at) {
  keyed_ = true;
  // Our own carrier covers the band: a line being heard ends here.
  flush_line(at, &heard_, AirEvent::Kind::kHeard);
  tx_encoder_.start();
  tx_monitor_.reset();
  tx_code_ = -1;
  tx_slot_at_ = at;
  transcript_.clear();
  record(AirEvent::Kind::kTransmitterOn, at, at, {});
}

void Simulator::key_off(int64_t at, bool aborted) {
  flush_line(at, &sent_, AirEvent::Kind::kSent);
  keyed_ = false;
  tx_code_ = -1;
  tx_slot_at_ = kNever;
  record(AirEvent::Kind::kTransmitterOff, at, at, aborted ? "ABORTED" : "");
  if (!aborted) band_.on_operator_done(at, transcript_, mycall_);
}

void Simulator::tx_slot(int64_t at) {
  if (tx_code_ >= 0) {
    const int ch = tx_monitor_.decode(static_cast<uint8_t>(tx_code_));
    if (ch >= 0) character(at, tx_code_begin_, ch, &sent_, AirEvent::Kind::kSent);
    tx_code_ = -1;
  }
  uint8_t code;
  while (!tx_encoder_.next(&code)) {
    if (buffer_count_ == 0) {
      code = tx_encoder_.idle();
      break;
    }
    const uint8_t byte = pop();
    if (byte == kCtrlT) continue;  // already on
    if (byte == kCtrlD) {
      key_off(at, false);
      // What follows waits for a ^T; text without one goes nowhere.
      while (buffer_count_ > 0 && buffer_[buffer_head_] != kCtrlT) {
        pop();
        ++stats_.ignored;
      }
      if (buffer_count_ == 0) return;
      pop();
      key_on(at);
      continue;
    }
    if (!tx_encoder_.feed(byte)) ++stats_.dropped;
  }
  tx_code_ = code;
  tx_code_begin_ = at;
  tx_slot_at_ = at + slot_ns();
}

void Simulator::band_start(int64_t at) {
  band_text_ = band_.start(at, mycall_);
  if (band_text_.empty()) return;
  band_on_ = true;
  band_pos_ = 0;
  band_encoder_.start();
  band_code_ = -1;
  band_slot_at_ = at;
}

void Simulator::band_slot(int64_t at) {
  if (band_code_ >= 0) {
    // Only what arrives while our own transmitter is off is heard.
    if (!keyed_) {
      const int ch = receiver_.decode(static_cast<uint8_t>(band_code_));
      if (ch >= 0) {
        character(at, band_code_begin_, ch, &heard_, AirEvent::Kind::kHeard);
        if (mode_ == Mode::kConverse) reply(at, std::string(1, static_cast<char>(ch)));
      }
    }
    band_code_ = -1;
  }
  uint8_t code;
  while (!band_encoder_.next(&code)) {
    if (band_pos_ == band_text_.size()) {
      band_on_ = false;
      band_slot_at_ = kNever;
      flush_line(at, &heard_, AirEvent::Kind::kHeard);
      return;
    }
    band_encoder_.feed(static_cast<uint8_t>(band_text_[band_pos_++]));
  }
  band_code_ = code;
  band_code_begin_ = at;
  band_slot_at_ = at + slot_ns();
}

void Simulator::character(int64_t at, int64_t begin, int ch, LineBuilder* line,
                          AirEvent::Kind kind) {
  if (kind == AirEvent::Kind::kSent && transcript_.size() < kTranscriptMax)
    transcript_.push_back(ch == '\r' || ch == '\n' ? ' ' : static_cast<char>(ch));
  if (ch == '\r') return;
  if (ch == '\n') {
    if (line->text.empty()) line->begin = begin;
    record(kind, line->begin, at, std::move(line->text));
    line->text.clear();
    return;
  }
  if (line->text.empty()) line->begin = begin;
  line->text.push_back(static_cast<char>(ch));
  if (line->text.size() >= kLineMax) flush_line(at, line, kind);
}

void Simulator::flush_line(int64_t at, LineBuilder* line, AirEvent::Kind kind) {
  if (line->text.empty()) return;
  record(kind, line->begin, at, std::move(line->text));
  line->text.clear();
}

void Simulator::record(AirEvent::Kind kind, int64_t begin, int64_t end, std::string text) {
  if (events_.size() >= kEventsMax) {
    events_.pop_front();
    ++stats_.events_lost;
  }
  events_.push_back({kind, begin, end, std::move(text)});
}

bool Simulator::take_air_event(AirEvent* event) {
  if (events_.empty()) return false;
  *event = std::move(events_.front());
  events_.pop_front();
  return true;
}

std::string Simulator::format_event(const AirEvent& event) {
  static const char* const kKinds[] = {"TX-ON", "TX", "TX-OFF", "RX"};
  const long long ms = event.end / 1'000'000;
  char head[48];
  std::snprintf(head, sizeof head, "%lld.%03lld %s", ms / 1000, ms % 1000,
                kKinds[static_cast<int>(event.kind)]);
  std::string text = head;
  if (!event.text.empty()) text += " " + event.text;
  return text;
}

}  // namespace tnc
