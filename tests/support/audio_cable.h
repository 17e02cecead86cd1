// A sample-level double of sound cards joined by cables, deterministic on a
// virtual clock: every port's converters tick at the same rate from time 0,
// sample k at k / rate.  A sample given to play() leaves its port's
// converter `latency` after it was given at the earliest, straight after
// the one before it otherwise; each port captures, tick by tick, the sum of
// what the ports it listens to play (silence where they play nothing).
// What is captured is only ever what has already been played by then.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "tnc/audio_port.h"

namespace test {

class AudioCable {
 public:
  // `ports` cards; `listens[i]` lists whom port i hears.
  AudioCable(double rate, int64_t latency_ns, std::vector<std::vector<int>> listens);
  // Port i, for one owner; the cable must outlive it.
  std::unique_ptr<tnc::AudioPort> port(int i);
  // Card i goes wrong from its port's next update: it says why in fault(),
  // or it stalls (takes and gives no more samples, says nothing).
  void fail(int i, const std::string& why);
  void stall(int i);
  // Card i opened again, well, as a new port numbering its samples afresh
  // from the time of its last update.
  std::unique_ptr<tnc::AudioPort> reopen(int i);
  // Samples port i has played at ticks [from, to), silence where none.
  std::vector<float> played(int i, int64_t from, int64_t to) const;
  double rate() const { return rate_; }
  int64_t tick_at(int64_t ns) const;   // ticks completed by `ns`
  int64_t time_of(int64_t tick) const;  // when tick `tick` leaves the converter

 private:
  class Port;
  struct Card {
    std::deque<float> out;  // played samples from tick out_base on
    int64_t out_base = 0;
    int64_t next_free = 0;   // the first tick nothing is written for yet
    int64_t written = 0;     // samples given to play()
    struct Segment {
      int64_t first_index, first_tick;
    };
    std::vector<Segment> segments;
    int64_t captured = 0;  // ticks captured so far
    int64_t capture_base = 0;  // the tick of the port's captured sample 0
    int64_t now = 0;
    std::string fault;
    int64_t stalled_at = -1;  // -1: not stalled
  };
  float sample(int card, int64_t tick) const;

  double rate_;
  int64_t latency_ticks_;
  std::vector<std::vector<int>> listens_;
  std::vector<Card> cards_;
};

}  // namespace test
