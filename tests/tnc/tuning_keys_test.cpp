// The tuning keys on a sound-card TNC (a sound card of the cable double,
// hearing nothing): stepping through the band map, 10 Hz up and down, AFC
// on and off, and what each says.
#include "tnc/tuning_keys.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/audio_cable.h"
#include "support/late_clock.h"
#include "support/recording_ptt.h"

namespace {

TEST(TuningKeys, StepThroughTheMapNudgeAndSwitchAfc) {
  test::AudioCable cable(8000, 20'000'000, {{}});
  test_support::LateClock clock({0}, false);
  auto air = std::make_unique<tnc::SoundAir>(cable.port(0),
                                             std::make_unique<test_support::RecordingPtt>([&clock] { return clock.now(); }));
  tnc::SoundAir& sound = *air;
  tnc::FrontEnd front_end(tnc::Config{}, std::move(air));
  tnc::TuningKeys keys(front_end, sound, clock);
  using Action = host::TuningAction;
  EXPECT_EQ(keys.act(Action::kNextSignal), "no signal on the band map");
  // Two more decoders' signals on the map, below and above our 2125 Hz.
  sound.band_watch().map().heard(1, 1500, 0.8, "CQ DE JR2XYZ K ", 0);
  sound.band_watch().map().heard(2, 2400, 0.7, "QRZ ", 0);
  const struct {
    Action action;
    const char* says;
    int tuned_hz;
  } steps[] = {
      {Action::kNextSignal, "tuned to 2400 Hz", 2400},
      {Action::kNextSignal, "tuned to 1500 Hz: JR2XYZ", 1500},  // round the band
      {Action::kUp, "tuned to 1510 Hz", 1510},
      {Action::kDown, "tuned to 1500 Hz", 1500},
      {Action::kPreviousSignal, "tuned to 2400 Hz", 2400},
      {Action::kPreviousSignal, "tuned to 1500 Hz: JR2XYZ", 1500},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.says);
    EXPECT_EQ(keys.act(step.action), step.says);
    EXPECT_EQ(front_end.tracked_mark_hz(), step.tuned_hz);
  }
  EXPECT_EQ(keys.act(Action::kAfc), "AFC OFF: the receiver stays on its tones");
  EXPECT_FALSE(front_end.afc());
  EXPECT_EQ(keys.act(Action::kAfc), "AFC ON");
  EXPECT_TRUE(front_end.afc());
  // Beyond what the sound card carries.
  for (int i = 0; i < 3; ++i) sound.band_watch().map().gone(i);
  sound.band_watch().map().heard(3, 3990, 0.7, "", 0);
  EXPECT_EQ(keys.act(Action::kNextSignal), "cannot tune to 3990 Hz");
}

}  // namespace
