/*
 * Plays a prepared far end of a serial line on virtual time and records what happens on it.
 * Deliveries and modem-line changes are stored in time order, which the binary searches and the
 * look at the front byte in receive depend on. Calls from the program's side take bytes, read
 * levels or change outputs, and what they do goes through record, either to a sink or into
 * events_. The text and byte summaries are built from events_ alone.
 */
#include "platform/host/script_line.h"

#include <algorithm>
#include <cstdio>

#include "platform/host/clock.h"

namespace host {

// A delivery with an earlier time is moved up to the last one queued: bytes given for 5 after
// bytes for 8 arrive at 8. All bytes of one call share one time and the same error flags.
void ScriptLine::deliver(int64_t at, std::string_view bytes, uint8_t errors) {
  // Keeping the times in order keeps the bytes in order.
  if (!incoming_.empty() && incoming_.back().at > at) at = incoming_.back().at;
  for (char c : bytes) incoming_.push_back({at, static_cast<uint8_t>(c), errors});
}

void ScriptLine::schedule(std::vector<Change>* changes, int64_t at, bool on) {
  const auto after = std::upper_bound(changes->begin(), changes->end(), at,
                                      [](int64_t t, const Change& c) { return t < c.at; });
  changes->insert(after, {at, on});
}

void ScriptLine::set_cts(int64_t at, bool asserted) { schedule(&cts_changes_, at, asserted); }
void ScriptLine::set_dsr(int64_t at, bool asserted) { schedule(&dsr_changes_, at, asserted); }

// The last change at or before now decides. With off at 10 and on at 20, the level is on at 9, off
// at 10 and on again at 20.
bool ScriptLine::level(const std::vector<Change>& changes, int64_t now) {
  const auto after = std::upper_bound(changes.begin(), changes.end(), now,
                                      [](int64_t t, const Change& c) { return t < c.at; });
  return after == changes.begin() ? true : std::prev(after)->on;
}

std::string ScriptLine::settings_text(const LineSettings& s) {
  return std::to_string(s.baud) + " " + std::to_string(s.data_bits) + s.parity +
         std::to_string(s.stop_bits);
}

void ScriptLine::record(Event event) {
  if (sink_) {
    sink_(event);
  } else {
    events_.push_back(std::move(event));
  }
}

void ScriptLine::configure(int64_t now, const LineSettings& settings) {
  const std::string text = settings_text(settings);
  // The first call is recorded even if it matches the default settings; later ones only when the
  // speed or framing text differs.
  if (configured_ && text == settings_text(settings_)) return;
  configured_ = true;
  settings_ = settings;
  record({now, Event::Kind::kSpeed, settings.baud, text});
}

void ScriptLine::set_modem(int64_t now, bool dtr, bool rts) {
  if (dtr != dtr_) record({now, Event::Kind::kDtr, dtr ? 1 : 0, {}});
  if (rts != rts_) record({now, Event::Kind::kRts, rts ? 1 : 0, {}});
  dtr_ = dtr;
  rts_ = rts;
}

bool ScriptLine::receive(int64_t now, uint8_t* byte, uint8_t* errors) {
  if (incoming_.empty() || incoming_.front().at > now) return false;
  *byte = incoming_.front().byte;
  *errors = incoming_.front().errors;
  incoming_.pop_front();
  record({now, Event::Kind::kRx, *byte, {}});
  return true;
}

void ScriptLine::send(int64_t now, uint8_t byte) {
  record({now, Event::Kind::kTx, byte, {}});
}

// Unlike next_event, this counts a byte that has already arrived and gives now for it.
int64_t ScriptLine::receive_ready_at(int64_t now) const {
  return incoming_.empty() ? kNever : std::max(now, incoming_.front().at);
}

int64_t ScriptLine::next_event(int64_t now) const {
  int64_t next = kNever;
  // The search is for times strictly after now, so waiting bytes are passed over and the result
  // always lies ahead.
  const auto incoming = std::upper_bound(incoming_.begin(), incoming_.end(), now,
                                         [](int64_t t, const Incoming& i) { return t < i.at; });
  if (incoming != incoming_.end()) next = incoming->at;
  for (const auto* changes : {&cts_changes_, &dsr_changes_}) {
    const auto change = std::upper_bound(changes->begin(), changes->end(), now,
                                         [](int64_t t, const Change& c) { return t < c.at; });
    if (change != changes->end()) next = std::min(next, change->at);
  }
  return next;
}

// Empty when a sink is set, since the events are then not kept.
std::string ScriptLine::sent() const {
  std::string bytes;
  for (const Event& e : events_)
    if (e.kind == Event::Kind::kTx) bytes.push_back(static_cast<char>(e.value));
  return bytes;
}

std::string ScriptLine::format_event(const Event& e) {
  // Indexed by Event::Kind, so the order must match that enum.
  static const char* const kKinds[] = {"tx", "rx", "dtr", "rts", "speed"};
  const long long ms = e.time / kMillisecond;  // virtual time starts at 0
  char line[96];
  int n = std::snprintf(line, sizeof line, "%lld.%03lld %s ", ms / 1000, ms % 1000,
                        kKinds[static_cast<int>(e.kind)]);
  // The start is copied out here because the buffer is used again for the value.
  std::string text(line, static_cast<size_t>(n));
  switch (e.kind) {
    case Event::Kind::kTx:
    case Event::Kind::kRx: n = std::snprintf(line, sizeof line, "%02x", e.value & 0xFF); break;
    case Event::Kind::kDtr:
    case Event::Kind::kRts: n = std::snprintf(line, sizeof line, "%d", e.value); break;
    case Event::Kind::kSpeed: n = std::snprintf(line, sizeof line, "%s", e.text.c_str()); break;
  }
  return text.append(line, static_cast<size_t>(n));
}

std::string ScriptLine::trace_text() const {
  std::string text;
  for (const Event& e : events_) text += format_event(e) + "\n";
  return text;
}

}  // namespace host
