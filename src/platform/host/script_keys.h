// A scripted keyboard for tests and the scenario runner: key presses that
// arrive at given times.
#pragma once
#include <cstdint>
#include <deque>
#include <string_view>

#include "platform/host/keys.h"

namespace host {

class ScriptKeys final : public KeySource {
 public:
  // The bytes of `text`, one key each, all arriving at `at`.
  void type(int64_t at, std::string_view text);
  // Function key 1..10, or 11..20 for SHIFT+F1..F10.
  void press_function(int64_t at, int number);

  bool poll(int64_t now, KeyPress* key) override;
  int64_t next_event(int64_t now) const override;
  bool empty() const { return pending_.empty(); }

 private:
  struct Timed {
    int64_t at;
    KeyPress key;
  };
  std::deque<Timed> pending_;  // in time order
  void add(int64_t at, KeyPress key);
};

}  // namespace host
