// The host side of the beeper: the machine reports each on and off.
//   Silent    nothing
//   Recorder  a timeline of on/off times, for tests
//   Audio     a tone of about 2 kHz on the sound device (audio_beeper.h)
#pragma once
#include <cstdint>
#include <vector>

namespace host {

class Beeper {
 public:
  virtual ~Beeper() = default;
  virtual void set(int64_t now, bool on) = 0;
};

class SilentBeeper final : public Beeper {
 public:
  void set(int64_t, bool) override {}
};

class RecorderBeeper final : public Beeper {
 public:
  struct Change { int64_t time; bool on; };
  void set(int64_t now, bool on) override {
    if (changes_.empty() ? on : changes_.back().on != on) changes_.push_back({now, on});
  }
  const std::vector<Change>& changes() const { return changes_; }

 private:
  std::vector<Change> changes_;
};

}  // namespace host
