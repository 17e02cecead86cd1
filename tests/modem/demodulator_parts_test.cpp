// The demodulator's parts on their own: threshold correction, the sync's
// flywheel, the squelch and the tuner.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "modem/atc.h"
#include "modem/flywheel.h"
#include "modem/ita2.h"
#include "modem/squelch.h"
#include "modem/tuner.h"

namespace {

constexpr int kBit = 20;  // samples a bit

// Envelopes of alternating bits: each tone at its level when on, the floor when off.
void key(modem::Atc& atc, double mark, double space, double floor, int bits) {
  for (int b = 0; b < bits; ++b)
    for (int i = 0; i < kBit; ++i) atc.judge(b % 2 ? mark + floor : floor, b % 2 ? floor : space + floor);
}

// The decision on one pair, heard among bits keyed as before it.
double decide(modem::Atc& atc, double a, double b, double space, double floor) {
  std::optional<double> decision = atc.judge(a, b);
  for (int i = 0; i < atc.lag(); ++i) decision = atc.judge(floor, space + floor);
  return decision.value();
}

TEST(Atc, TrackersLearnEachToneAndTheFloorAndFollowAFade) {
  modem::Atc atc(kBit, true);
  key(atc, 1.0, 0.6, 0.05, 61);  // the trackers are at the pair decided, a bit back: a mark bit
  EXPECT_NEAR(atc.mark_on(), 1.05, 0.05);
  EXPECT_NEAR(atc.space_on(), 0.65, 0.1);  // a peak tracker, decaying over the mark bits
  EXPECT_NEAR(atc.noise_floor(), 0.05, 0.05);
  key(atc, 0.2, 0.6, 0.05, 60);  // mark fades
  EXPECT_NEAR(atc.mark_on(), 0.25, 0.05);
  EXPECT_NEAR(atc.tone(), (0.25 + 0.65) / 2, 0.05);
}

TEST(Atc, AFadedToneBeatsNoiseInTheStrongOnesChannelOnlyWithCorrection) {
  // Mark faded to a fifth of space; a mark bit with a noise burst in the
  // space channel, well under the space tone's level.
  for (bool on : {true, false}) {
    SCOPED_TRACE(on ? "ATC" : "plain");
    modem::Atc atc(kBit, on);
    key(atc, 0.2, 1.0, 0.05, 60);
    EXPECT_EQ(decide(atc, 0.25, 0.35, 1.0, 0.05) > 0, on);
  }
  // Tones barely over the floor: the trackers are noise, the plain difference decides.
  modem::Atc atc(kBit, true);
  key(atc, 0.02, 0.02, 1.0, 60);
  EXPECT_DOUBLE_EQ(decide(atc, 1.1, 0.9, 0.02, 1.0), 1.1 - 0.9);
}

TEST(Atc, ATonePlungingIntoANotchIsWeighedAtItsLevelAtOnce) {
  // Mark goes from space's level to a tenth of it in a bit; six bits on, a
  // mark bit with nothing in the mark channel and noise in the space
  // channel under half the space tone.  A tracker that comes down slowly
  // still expects mark strong and takes it for space.
  modem::Atc atc(kBit, true);
  key(atc, 1.0, 1.0, 0.05, 60);
  key(atc, 0.1, 1.0, 0.05, 6);
  EXPECT_GT(decide(atc, 0.05, 0.47, 1.0, 0.05), 0);
  EXPECT_GT(atc.mark_on(), 0.5);  // the tracker has not come down yet
}

TEST(Atc, TheSignalAheadDoesNotMakeTheSilenceBeforeItSpace) {
  // Noise alone, then a station idling in mark: the pairs before it are
  // not taken for a start bit, and the station is mark from its first.
  modem::Atc atc(kBit, true);
  std::mt19937 random(5);
  std::uniform_real_distribution<double> noise(0.04, 0.06);
  const int onset = 50 * kBit, pairs = 60 * kBit;
  std::vector<double> decided(pairs, 0.0);
  for (int i = 0; i < pairs; ++i) {
    const double a = i < onset ? noise(random) : 1.0 + noise(random), b = noise(random);
    if (const std::optional<double> d = atc.judge(a, b)) decided[i - atc.lag()] = *d;
  }
  for (int i = 20 * kBit; i < onset; ++i) ASSERT_GT(decided[i], -0.05) << i;
  for (int i = onset; i < pairs - atc.lag(); ++i) ASSERT_GT(decided[i], 0.5) << i;
}

TEST(Flywheel, FollowsABaudErrorWithinItsLimit) {
  const double nominal = 7.5 * kBit;
  const struct {
    double error_pct, expect_pct;
  } cases[] = {{1, 1}, {-2, -2}, {6, 3}, {-6, -3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error_pct);
    modem::Flywheel flywheel(nominal);
    flywheel.lock(100);
    const double period = nominal * (1 + c.error_pct / 100);
    double t = 100;
    for (int i = 0; i < 300; ++i) {
      t += period;
      flywheel.next(flywheel.follow(t));  // found where the sender put it
    }
    EXPECT_NEAR(flywheel.period(), nominal * (1 + c.expect_pct / 100), nominal * 0.001);
    if (c.expect_pct == c.error_pct) {
      EXPECT_NEAR(flywheel.next_start(), t + period, 1);
    }
  }
}

TEST(Flywheel, MovesToAPhaseThatFramesClearlyBetter) {
  const double period = 7.5 * kBit;
  for (double at : {0.0, 10.0, 40.0, 75.0}) {  // where characters frame, from the lock's phase
    SCOPED_TRACE(at);
    modem::Flywheel flywheel(period);
    flywheel.lock(0);
    for (int c = 0; c < 40; ++c)
      for (int i = 0; i < period; ++i) flywheel.score(c * period + i, std::abs(i - at) < 1 ? 1.0 : 0.0);
    const bool far = at > kBit / 2;
    EXPECT_EQ(flywheel.resync(flywheel.next_start(), kBit / 2), far);
    const double expected = at < period / 2 ? period + at : at;
    EXPECT_NEAR(flywheel.next_start(), far ? expected : period, 1.5);
  }
}

TEST(Flywheel, FramingIsLostOnTwoBadStopBitsRunning) {
  modem::Flywheel flywheel(150);
  EXPECT_FALSE(flywheel.framing_lost(false));
  EXPECT_FALSE(flywheel.framing_lost(true));
  EXPECT_FALSE(flywheel.framing_lost(false));
  EXPECT_TRUE(flywheel.framing_lost(false));
  EXPECT_FALSE(flywheel.framing_lost(false));  // counts afresh
}

std::string codes(const std::vector<modem::Squelch::Code>& out) {
  std::string s;
  for (const auto& c : out) s += std::to_string(c.code) + " ";
  return s;
}

TEST(Squelch, NoiseStaysShutARunOpensItWithWhatItHeld) {
  modem::Squelch squelch(0.45);
  std::vector<modem::Squelch::Code> out;
  for (int i = 0; i < 200; ++i)
    EXPECT_FALSE(squelch.character({1, i, 1.0}, 0.3, i % 3 == 0, 1.0, true, &out));
  EXPECT_TRUE(out.empty());
  EXPECT_LT(squelch.quality(), 0.35);

  // A lock's first character is weak (decided in the noise), then the signal.
  EXPECT_FALSE(squelch.character({2, 0, 0.2}, 0.65, true, 1.0, true, &out));
  EXPECT_TRUE(squelch.character({3, 1, 1.0}, 0.7, false, 1.0, true, &out));
  EXPECT_EQ(codes(out), "3 ");
  EXPECT_TRUE(squelch.character({4, 2, 1.0}, 0.8, false, 1.0, true, &out));
  EXPECT_EQ(codes(out), "3 4 ");
  EXPECT_TRUE(squelch.open());
  EXPECT_DOUBLE_EQ(squelch.last(), 0.8);

  squelch.shut();
  EXPECT_FALSE(squelch.open());
  EXPECT_LE(squelch.quality(), modem::kLockQuality);
}

TEST(Squelch, HoldsARunOfShiftsAsOneAndDropsTheRunOnAnOnset) {
  modem::Squelch squelch(0.45);
  std::vector<modem::Squelch::Code> out;
  EXPECT_FALSE(squelch.character({modem::kItaFigs, 0, 1.0}, 0.55, true, 1.0, true, &out));
  EXPECT_FALSE(squelch.character({modem::kItaLtrs, 1, 1.0}, 0.55, false, 1.0, true, &out));
  EXPECT_FALSE(squelch.character({modem::kItaFigs, 2, 1.0}, 0.55, false, 1.0, true, &out));
  EXPECT_FALSE(squelch.onset(1.5));
  EXPECT_TRUE(squelch.character({7, 3, 1.0}, 0.8, false, 1.0, true, &out));
  EXPECT_EQ(codes(out), std::to_string(modem::kItaFigs) + " 7 ");

  modem::Squelch again(0.45);
  out.clear();
  again.character({5, 0, 0.1}, 0.4, true, 1.0, true, &out);
  again.character({6, 1, 0.1}, 0.4, false, 1.0, true, &out);
  EXPECT_TRUE(again.onset(1.0));  // ten times the run's level: the run was noise
  again.character({7, 2, 1.0}, 0.8, true, 1.0, true, &out);
  EXPECT_TRUE(again.character({8, 3, 1.0}, 0.8, false, 1.0, true, &out));
  EXPECT_EQ(codes(out), "7 8 ");

  modem::Squelch none(0);
  EXPECT_TRUE(none.character({9, 0, 0.01}, 0.1, true, 1.0, true, &out));
}

// Baseband FSK at the tuner's rate: random bits on mark_hz or space_hz,
// and complex noise.
std::vector<std::complex<double>> fsk(double rate, double mark_hz, double space_hz, double noise, double seconds,
                                      uint64_t seed) {
  std::mt19937_64 random(seed);
  std::normal_distribution<double> gauss(0, noise / std::sqrt(2.0));
  std::vector<std::complex<double>> z;
  double phase = 0, hz = mark_hz;
  const int bit = static_cast<int>(rate / 45.45);
  for (int i = 0; i < rate * seconds; ++i) {
    if (i % bit == 0) hz = random() % 2 ? mark_hz : space_hz;
    phase += 2 * std::numbers::pi * hz / rate;
    z.push_back(std::polar(1.0, phase) + std::complex<double>(gauss(random), gauss(random)));
  }
  return z;
}

TEST(Tuner, FindsThePairWithinItsRangeAndNothingInNoise) {
  constexpr double rate = 1000;
  for (double offset : {0.0, 35.0, -60.0, 90.0}) {
    SCOPED_TRACE(offset);
    modem::Tuner tuner(rate, -85, 85, 45.45, 100);
    for (const auto& z : fsk(rate, -85 + offset, 85 + offset, 1.0, 4, 1)) tuner.push(z, false);
    EXPECT_TRUE(tuner.found());
    EXPECT_NEAR(tuner.offset(), offset, 5);
  }
  modem::Tuner tuner(rate, -85, 85, 45.45, 100);
  int found = 0;
  for (const auto& z : fsk(rate, 0, 0, 0, 0, 1)) tuner.push(z, false);
  std::mt19937_64 random(2);
  std::normal_distribution<double> gauss(0, 1);
  for (int i = 0; i < rate * 60; ++i)
    if (tuner.push({gauss(random), gauss(random)}, false) && tuner.found()) ++found;
  EXPECT_EQ(found, 0);
}

}  // namespace
