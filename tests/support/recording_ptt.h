// A PTT double that records when it is keyed and released, by the test's
// clock, and fails to key on request.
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
    keyed_ = on;
    times.push_back(clock_());
    return true;
  }
  bool keyed() const override { return keyed_; }
  std::vector<int64_t> times;  // on, off, on, off, ...

 private:
  std::function<int64_t()> clock_;
  bool fails_;
  bool keyed_ = false;
};

}  // namespace test_support
