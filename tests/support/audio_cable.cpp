/*
 * Plays and captures sound for simulated cards on one time line of sample ticks. A port's play()
 * places samples on its card no earlier than now plus the latency; capture() adds up, for each
 * tick completed by the port's last update(), what the cards it listens to hold there. The state
 * lives in the cards, not in the ports, so it outlasts a port replaced through reopen(). update()
 * has to come before capture(), playback_room() and play(), which take the time from it.
 */
#include "support/audio_cable.h"

#include <algorithm>
#include <cmath>

namespace test {
namespace {

constexpr int64_t kBlockTicksPerSecond = 100;  // a callback every 10 ms
constexpr double kRoomSeconds = 1.0;

}  // namespace

class AudioCable::Port final : public tnc::AudioPort {
 public:
  Port(AudioCable* cable, int index) : cable_(cable), index_(index) {}
  double sample_rate() const override { return cable_->rate_; }
  std::string name() const override { return "cable " + std::to_string(index_); }
  void update(int64_t now) override { card().now = std::max(card().now, now); }
  std::string fault() const override { return card().fault; }
  int64_t last_taken(int64_t now) const override {
    return card().stalled_at < 0 ? now : card().stalled_at;
  }

  size_t capture(float* out, size_t n) override {
    Card& c = card();
    if (c.stalled_at >= 0) return 0;
    const int64_t ready = cable_->tick_at(c.now);
    size_t count = 0;
    for (; count < n && c.captured < ready; ++count, ++c.captured) {
      float sum = 0;
      for (int from : cable_->listens_[index_]) sum += cable_->sample(from, c.captured);
      out[count] = sum;
    }
    return count;
  }

  size_t playback_room() const override {
    const Card& c = card();
    const int64_t queued = std::max<int64_t>(0, c.next_free - cable_->tick_at(c.now));
    return static_cast<size_t>(std::max<int64_t>(0, cable_->rate_ * kRoomSeconds - queued));
  }

  void play(const float* samples, size_t n) override {
    Card& c = card();
    const int64_t start = std::max(c.next_free, cable_->tick_at(c.now) + cable_->latency_ticks_);
    // A segment is opened only where the run of ticks breaks. With a latency of 480, 100 samples
    // given at tick 1000 start at 1480; 100 more at tick 1050 follow at 1580 in the same segment;
    // the next at tick 2000 start at 2480 in a new one, {200, 2480}.
    if (c.segments.empty() || start != c.next_free) c.segments.push_back({c.written, start});
    // Silence up to the start, then the samples.
    while (c.out_base + static_cast<int64_t>(c.out.size()) < start) c.out.push_back(0);
    c.out.insert(c.out.end(), samples, samples + n);
    c.written += static_cast<int64_t>(n);
    c.next_free = start + static_cast<int64_t>(n);
  }

  int64_t converter_time(int64_t sample, int64_t now) const override {
    const Card& c = card();
    int64_t tick = 0;
    if (sample >= c.written) {
      tick = std::max(c.next_free, cable_->tick_at(now) + cable_->latency_ticks_) +
             (sample - c.written);
    } else {
      auto s = std::upper_bound(c.segments.begin(), c.segments.end(), sample,
                                [](int64_t v, const Card::Segment& seg) { return v < seg.first_index; });
      // Step back from the first segment that starts after the sample to the one holding it. The
      // first segment starts at index 0, so a sample from 0 up has one.
      --s;
      tick = s->first_tick + (sample - s->first_index);
    }
    return cable_->time_of(tick);
  }

  // Captured sample k is tick k: what is played is heard at once.
  int64_t capture_time(int64_t sample, int64_t) const override {
    return cable_->time_of(card().capture_base + sample);
  }

  int64_t output_latency() const override { return cable_->time_of(cable_->latency_ticks_); }

  int64_t next_event(int64_t now) const override {
    const int64_t block = static_cast<int64_t>(cable_->rate_) / kBlockTicksPerSecond;
    // The next block boundary strictly after now: at 48000 a second a block is 480 ticks, so tick
    // 1000 gives 1440.
    return cable_->time_of((cable_->tick_at(now) / block + 1) * block);
  }

 private:
  Card& card() const { return cable_->cards_[index_]; }
  AudioCable* cable_;
  int index_;
};

AudioCable::AudioCable(double rate, int64_t latency_ns, std::vector<std::vector<int>> listens)
    : rate_(rate),
      latency_ticks_(static_cast<int64_t>(std::llround(latency_ns * rate / 1e9))),
      listens_(std::move(listens)),
      cards_(listens_.size()) {}

std::unique_ptr<tnc::AudioPort> AudioCable::port(int i) { return std::make_unique<Port>(this, i); }

void AudioCable::fail(int i, const std::string& why) { cards_[i].fault = why; }

void AudioCable::stall(int i) { cards_[i].stalled_at = cards_[i].now; }

std::unique_ptr<tnc::AudioPort> AudioCable::reopen(int i) {
  Card& c = cards_[i];
  c.fault.clear();
  c.stalled_at = -1;
  // Numbering starts again at 0, but out and next_free stay: what was played remains audible to
  // the others, and new samples go after it.
  c.written = 0;
  c.segments.clear();
  c.captured = c.capture_base = tick_at(c.now);
  return port(i);
}

int64_t AudioCable::tick_at(int64_t ns) const {
  return static_cast<int64_t>(std::floor(static_cast<double>(ns) * rate_ / 1e9));
}

// Rounded up where tick_at() rounds down, so that they agree: at 48000 tick 1 is at 20834 ns,
// while 20833 ns still counts as tick 0.
int64_t AudioCable::time_of(int64_t tick) const {
  return static_cast<int64_t>(std::ceil(static_cast<double>(tick) * 1e9 / rate_));
}

float AudioCable::sample(int card, int64_t tick) const {
  const Card& c = cards_[card];
  const int64_t at = tick - c.out_base;
  return at >= 0 && at < static_cast<int64_t>(c.out.size()) ? c.out[at] : 0.0f;
}

std::vector<float> AudioCable::played(int i, int64_t from, int64_t to) const {
  std::vector<float> samples;
  for (int64_t t = from; t < to; ++t) samples.push_back(sample(i, t));
  return samples;
}

}  // namespace test
