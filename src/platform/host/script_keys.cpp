/*
 * Holds scripted key presses in one queue ordered by arrival time: type and press_function fill it
 * through add, and poll hands out the front press once its time has come.
 */
#include "platform/host/script_keys.h"

#include <algorithm>

#include "platform/host/clock.h"

namespace host {

void ScriptKeys::add(int64_t at, KeyPress key) {
  // Keep time order; presses at the same time stay in the order given.
  auto place = std::upper_bound(pending_.begin(), pending_.end(), at,
                                [](int64_t t, const Timed& timed) { return t < timed.at; });
  pending_.insert(place, Timed{at, key});
}

void ScriptKeys::type(int64_t at, std::string_view text) {
  for (char c : text) add(at, KeyPress{KeyPress::kByte, static_cast<uint8_t>(c)});
}

void ScriptKeys::press_function(int64_t at, int number) {
  add(at, KeyPress{KeyPress::kFunction, static_cast<uint8_t>(number)});
}

bool ScriptKeys::poll(int64_t now, KeyPress* key) {
  if (pending_.empty() || pending_.front().at > now) return false;
  *key = pending_.front().key;
  pending_.pop_front();
  return true;
}

// Never gives a past time: a press laid down for 5, asked about at 8, gives 8.
int64_t ScriptKeys::next_event(int64_t now) const {
  if (pending_.empty()) return kNever;
  return std::max(pending_.front().at, now);
}

}  // namespace host
