// The band as the sound-card TNC watches it, on the modulator's own
// signal: frames at their rate, the level, the decoder's lock and tones,
// the caller on the band map, and the channel let go once it has gone.
#include "tnc/band_watch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "modem/modulator.h"

namespace {

constexpr int64_t kSec = 1'000'000'000;

TEST(BandWatch, FollowsACallerFromItsFirstCharactersToItsGoing) {
  modem::Settings settings;
  settings.mark_hz = 1500;
  modem::Modulator modulator(settings);
  modem::Demodulator decoder(settings);
  tnc::BandWatch watch(settings.sample_rate);
  modulator.send("CQ CQ DE JA1ABC JA1ABC K\r");
  modulator.end();
  std::vector<float> block(400);  // 50 ms
  std::vector<modem::Character> heard;
  int64_t now = 0;
  int frames = 0;
  bool locked = false;
  auto feed = [&] {
    watch.captured(block.data(), block.size());
    heard.clear();
    decoder.feed(block.data(), block.size(), &heard);
    watch.decoded(decoder, settings, heard, now);
    locked = locked || watch.view().decoder.locked;
    frames += static_cast<int>(watch.view().frames.size());
    watch.view().frames.clear();  // as the terminal takes them
    now += kSec / 20;
  };
  while (!modulator.idle()) {
    modulator.render(block.data(), block.size());
    feed();
  }
  const host::TuningView& view = watch.view();
  EXPECT_TRUE(locked);
  EXPECT_NEAR(view.decoder.mark_hz, 1500, 10);
  EXPECT_NEAR(view.decoder.space_hz, 1670, 10);
  // The modulator's level is 0.5: a peak of -6 dBFS.
  EXPECT_NEAR(view.peak_dbfs, -6.0, 0.5);
  EXPECT_FALSE(view.clipping);
  EXPECT_FALSE(view.too_low);
  EXPECT_NEAR(frames, static_cast<double>(now) / kSec * tnc::BandWatch::kFramesPerSecond, 1);
  ASSERT_EQ(view.signals.size(), 1u);
  EXPECT_EQ(view.signals[0].call, "JA1ABC");
  EXPECT_NEAR(view.signals[0].mark_hz, 1500, 10);
  // Quiet: the level drops, and after a while the caller has gone.
  std::fill(block.begin(), block.end(), 0.0f);
  for (int i = 0; i < 20 * 20; ++i) feed();
  EXPECT_TRUE(watch.view().too_low);
  EXPECT_TRUE(watch.view().signals.empty());
}

TEST(BandWatch, KeepsOnlyAWaterfallOfFramesNobodyTakes) {
  tnc::BandWatch watch(8000);
  std::vector<float> quiet(8000 * 10, 0.0f);
  watch.captured(quiet.data(), quiet.size());
  EXPECT_EQ(watch.view().frames.size(), 8u);
}

}  // namespace
