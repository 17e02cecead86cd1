// The band as the sound-card TNC watches it, on the modulator's own
// signal: frames at their rate, the level, the decoder's lock and tones,
// the caller on the band map, and the channel let go once it has gone.
#include "tnc/band_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "modem/modulator.h"

namespace {

// Times are in nanoseconds.
constexpr int64_t kSec = 1'000'000'000;

TEST(BandWatch, FollowsACallerFromItsFirstCharactersToItsGoing) {
  modem::Settings settings;
  settings.mark_hz = 1500;
  modem::Modulator modulator(settings);
  modem::Demodulator decoder(settings);
  tnc::BandWatch watch(settings.sample_rate);
  modulator.send("CQ CQ DE JA1ABC JA1ABC K\r");
  modulator.end();
  // The block length and the clock step in feed() must agree: 400 samples at 8000 a second are 50
  // ms, and kSec / 20 is 50 ms too.
  std::vector<float> block(400);  // 50 ms
  std::vector<modem::Character> heard;
  int64_t now = 0;
  int frames = 0;
  bool locked = false;
  // One step of the receiver: the watch gets the raw samples, the decoder works on the same block,
  // and its state and characters then go to the watch. Clearing `heard` first keeps an earlier
  // block's characters from being reported again.
  auto feed = [&] {
    watch.captured(block.data(), block.size());
    heard.clear();
    decoder.feed(block.data(), block.size(), &heard);
    watch.decoded(decoder, settings, heard, now);
    // Latched, because the check comes after the transmission has ended and a lock at any block is
    // enough.
    locked = locked || watch.view().decoder.locked;
    frames += static_cast<int>(watch.view().frames.size());
    // Without this, frames still in the view would be counted again at the next block.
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
  // The space tone lies 170 Hz above the mark: 1500 + 170 = 1670.
  EXPECT_NEAR(view.decoder.space_hz, 1670, 10);
  // The modulator's level is 0.5: a peak of -6 dBFS.
  EXPECT_NEAR(view.peak_dbfs, -6.0, 0.5);
  EXPECT_FALSE(view.clipping);
  EXPECT_FALSE(view.too_low);
  // The count follows from the simulated time: 200 blocks make 10 s, so ten times
  // kFramesPerSecond, give or take one frame.
  EXPECT_NEAR(frames, static_cast<double>(now) / kSec * tnc::BandWatch::kFramesPerSecond, 1);
  ASSERT_EQ(view.signals.size(), 1u);
  EXPECT_EQ(view.signals[0].call, "JA1ABC");
  EXPECT_NEAR(view.signals[0].mark_hz, 1500, 10);
  // Quiet: the level drops, and after a while the caller has gone.
  std::fill(block.begin(), block.end(), 0.0f);
  // 400 silent blocks of 50 ms are 20 s, long enough for the caller to be dropped.
  for (int i = 0; i < 20 * 20; ++i) feed();
  EXPECT_TRUE(watch.view().too_low);
  EXPECT_TRUE(watch.view().signals.empty());
}

TEST(BandWatch, PutsTheOtherStationsOfTheBandOnTheMapBesideTheMainDecoder) {
  modem::Settings settings;
  settings.mark_hz = 1500;
  modem::Settings other = settings;
  other.mark_hz = 2100;
  modem::Modulator main_station(settings), other_station(other);
  modem::Demodulator decoder(settings);
  tnc::BandWatch watch(settings.sample_rate);
  main_station.send("CQ CQ DE JA1ABC JA1ABC K\r");
  main_station.end();
  other_station.send("CQ TEST DE W1AW W1AW K\r");
  other_station.end();
  std::vector<float> block(400), second(400);
  std::vector<modem::Character> heard;
  int64_t now = 0;
  // The largest map size after any block, so that a duplicate entry shows up even if it is gone by
  // the end.
  size_t most = 0;
  auto feed = [&] {
    watch.captured(block.data(), block.size());
    heard.clear();
    decoder.feed(block.data(), block.size(), &heard);
    watch.decoded(decoder, settings, heard, now);
    watch.band(block.data(), block.size(), settings, now);
    most = std::max(most, watch.map().entries().size());
    now += kSec / 20;
  };
  while (!main_station.idle() || !other_station.idle()) {
    // Both buffers start as silence, so a station that finishes first adds nothing left over from
    // its last block.
    std::fill(block.begin(), block.end(), 0.0f);
    std::fill(second.begin(), second.end(), 0.0f);
    main_station.render(block.data(), block.size());
    other_station.render(second.data(), second.size());
    // Halving the sum keeps the mix in range: two peaks of 0.5 give at most 0.5 * (0.5 + 0.5) =
    // 0.5.
    for (size_t i = 0; i < block.size(); ++i) block[i] = 0.5f * (block[i] + second[i]);
    feed();
  }
  const std::vector<tnc::BandMap::Entry>& entries = watch.map().entries();
  ASSERT_EQ(entries.size(), 2u);
  // Entries are ordered by mark, so 1500 Hz comes before 2100 Hz; channel 0 is the main decoder's.
  EXPECT_EQ(entries[0].channel, 0);
  EXPECT_EQ(entries[0].call, "JA1ABC");
  EXPECT_NEAR(entries[0].mark_hz, 1500, 10);
  EXPECT_GT(entries[1].channel, 0);
  EXPECT_EQ(entries[1].call, "W1AW");
  EXPECT_NEAR(entries[1].mark_hz, 2100, 10);
  EXPECT_EQ(most, 2u);  // the main decoder's station never twice
  std::fill(block.begin(), block.end(), 0.0f);
  for (int i = 0; i < 20 * 20; ++i) feed();
  EXPECT_TRUE(watch.map().entries().empty());
}

TEST(BandWatch, KeepsOnlyAWaterfallOfFramesNobodyTakes) {
  tnc::BandWatch watch(8000);
  // Ten seconds at 8000 samples a second, given in one call. The view's frames are not cleared
  // here, so the limit of 8 has to be kept by captured() itself.
  std::vector<float> quiet(8000 * 10, 0.0f);
  watch.captured(quiet.data(), quiet.size());
  EXPECT_EQ(watch.view().frames.size(), 8u);
}

}  // namespace
