// A PTT double that records when it is keyed and released, by the test's
// clock, and fails to key on request; a rig that stops answering (answers
// false) fails its check and its release.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tnc/ptt.h"

namespace test_support {

class RecordingPtt final : public tnc::Ptt {
 public:
  explicit RecordingPtt(std::function<int64_t()> clock, bool fails = false)
      : clock_(std::move(clock)), fails_(fails) {}
  bool key(bool on) override {
    if (on && fails_) {
      error_ = "PTT rts:/dev/ttyUSB0: Input/output error";
      return false;
    }
    if (!answers) {
      error_ = "PTT hamlib:2:localhost:4532: Communication timed out";
      ++unanswered;
      return false;
    }
    keyed_ = on;
    times.push_back(clock_());
    return true;
  }
  bool keyed() const override { return keyed_; }
  bool check() override {
    checks.push_back(clock_());
    if (!answers) error_ = "PTT hamlib:2:localhost:4532: the rig does not answer: Communication timed out";
    return answers;
  }
  std::vector<int64_t> times;   // on, off, on, off, ...
  std::vector<int64_t> checks;  // when it was asked whether it answers
  bool answers = true;
  int unanswered = 0;  // key() calls that found it not answering

 private:
  std::function<int64_t()> clock_;
  bool fails_;
  bool keyed_ = false;
};

}  // namespace test_support
