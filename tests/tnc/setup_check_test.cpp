// The set-up check on sound cards joined by a cable (a deterministic
// sample-level double) and a PTT double: what it says of the input level,
// and that the PTT is keyed for the tone and released after it, or never
// keyed when it fails.
#include "tnc/setup_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/audio_cable.h"
#include "support/late_clock.h"
#include "support/recording_ptt.h"

namespace {

constexpr double kRate = 8000;
constexpr int64_t kMs = 1'000'000;

struct Outcome {
  bool passed;
  std::string text;
  std::vector<int64_t> ptt_times;
  std::vector<float> played;  // what the station's card played, by tick
};

// The station's card (0) hears a second card (1) that plays gaussian noise
// of the given RMS amplitude (0: nothing).
Outcome check(double noise_rms, bool ptt_fails = false) {
  test::AudioCable cable(kRate, 20 * kMs, {{1}, {}});
  std::unique_ptr<tnc::AudioPort> station = cable.port(0), receiver = cable.port(1);
  if (noise_rms > 0) {
    std::mt19937 random(7);
    std::normal_distribution<float> gauss(0, static_cast<float>(noise_rms));
    std::vector<float> noise(static_cast<size_t>(kRate * 10));
    for (float& sample : noise) sample = std::clamp(gauss(random), -1.0f, 1.0f);
    receiver->play(noise.data(), noise.size());
  }
  test_support::LateClock clock({0}, false);
  test_support::RecordingPtt ptt([&clock] { return clock.now(); }, ptt_fails);
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  Outcome outcome;
  outcome.passed = tnc::run_setup_check(*station, ptt, "rts:/dev/ttyUSB0", clock, out);
  std::fclose(out);
  outcome.text = text;
  std::free(text);
  outcome.ptt_times = ptt.times;
  outcome.played = cable.played(0, 0, cable.tick_at(clock.now()) + 1);
  return outcome;
}

bool says(const Outcome& o, const std::string& words) { return o.text.find(words) != std::string::npos; }

TEST(SetupCheck, NamesTheLevelAndItsFaults) {
  const struct {
    double noise_rms;
    bool passed;
    const char* says;
  } cases[] = {
      {0.02, true, "the check passed"},
      {0, false, "fault: the input level is too low"},
      {0.001, false, "fault: the input level is too low"},
      {0.6, false, "fault: the input clips"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.noise_rms);
    const Outcome o = check(c.noise_rms);
    EXPECT_EQ(o.passed, c.passed);
    EXPECT_TRUE(says(o, c.says)) << o.text;
    EXPECT_TRUE(says(o, "check 1 of 2: listening for 5 seconds")) << o.text;
    // The key step runs whatever the first found.
    EXPECT_TRUE(says(o, "check 2 of 2: keying the transmitter (PTT rts:/dev/ttyUSB0)")) << o.text;
  }
  // Noise of 0.02 RMS reads -31 dBFS: a full-scale sine (RMS 0.707) reads 0.
  const Outcome fine = check(0.02);
  EXPECT_TRUE(says(fine, "mean -31.0 dBFS")) << fine.text;
}

TEST(SetupCheck, KeysForTheToneAndReleasesOnceItIsOnTheAir) {
  const Outcome o = check(0.02);
  ASSERT_EQ(o.ptt_times.size(), 2u) << o.text;
  const int64_t on = o.ptt_times[0], off = o.ptt_times[1];
  // The tone: a second of samples on the station's card, all after the key.
  size_t first = o.played.size(), last = 0;
  for (size_t i = 0; i < o.played.size(); ++i)
    if (o.played[i] != 0) first = std::min(first, i), last = i;
  ASSERT_LT(first, o.played.size());
  EXPECT_NEAR(static_cast<double>(last - first + 1) / kRate, 1.0, 0.01);
  const auto time_of = [](size_t tick) { return static_cast<int64_t>(static_cast<double>(tick) * 1e9 / kRate); };
  EXPECT_GE(time_of(first), on);
  // Released after the last sample left the converter, and soon after.
  EXPECT_GE(off, time_of(last));
  EXPECT_LT(off, time_of(last) + 50 * kMs);
}

TEST(SetupCheck, APttThatCannotBeKeyedIsNamedAndNothingIsPlayed) {
  const Outcome o = check(0.02, true);
  EXPECT_FALSE(o.passed);
  EXPECT_TRUE(says(o, "fault: the PTT cannot be keyed: PTT rts:/dev/ttyUSB0: Input/output error")) << o.text;
  EXPECT_TRUE(o.ptt_times.empty());
  for (float sample : o.played) ASSERT_EQ(sample, 0.0f);
  EXPECT_TRUE(says(o, "the check found 1 fault")) << o.text;
}

}  // namespace
