#include "platform/host/audio_beeper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Runs `body` with fd 2 sent to a temporary file and returns what was written.
template <typename Body>
std::string stderr_of(Body body) {
  std::fflush(stderr);
  FILE* capture = std::tmpfile();
  EXPECT_NE(capture, nullptr);
  const int saved = dup(STDERR_FILENO);
  dup2(fileno(capture), STDERR_FILENO);
  body();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text;
  std::rewind(capture);
  for (int c; (c = std::fgetc(capture)) != EOF;) text += static_cast<char>(c);
  std::fclose(capture);
  return text;
}

TEST(OpenBeeper, SilentWhenNoSoundIsWanted) {
  std::string note = "stale";
  auto beeper = host::open_beeper(false, &note);
  ASSERT_NE(beeper, nullptr);
  EXPECT_NE(dynamic_cast<host::SilentBeeper*>(beeper.get()), nullptr);
  EXPECT_EQ(note, "");
}

TEST(OpenBeeper, NeverFailsAndKeepsStderrClean) {
  std::string note;
  std::unique_ptr<host::Beeper> beeper;
  const std::string noise = stderr_of([&] {
    beeper = host::open_beeper(true, &note);
    ASSERT_NE(beeper, nullptr);
    beeper->set(0, true);
    beeper->set(0, false);
    beeper.reset();  // the audio stream, if any, is closed quietly too
  });
  EXPECT_EQ(noise, "");
  // On a machine without a sound device the beeper is silent and says so;
  // with one, it is the audio beeper and there is nothing to say.
  if (!note.empty()) {
    EXPECT_NE(note.find("no sound device"), std::string::npos) << note;
    EXPECT_EQ(note.find('\n'), std::string::npos);
  }
}

TEST(OpenBeeper, NoteTellsWhetherTheToneIsThere) {
  std::string note;
  std::unique_ptr<host::Beeper> beeper;
  stderr_of([&] { beeper = host::open_beeper(true, &note); });
  const bool audio = dynamic_cast<host::AudioBeeper*>(beeper.get()) != nullptr;
  EXPECT_EQ(audio, note.empty()) << note;
  stderr_of([&] { beeper.reset(); });
}

// The tests above hold with or without a sound device.  A run that knows
// what the machine has says so in TEKBEN_TEST_SOUND ("device" or "none"),
// and then the beeper must be the one that fits.
TEST(OpenBeeper, FitsTheMachinesSound) {
  const char* told = std::getenv("TEKBEN_TEST_SOUND");
  if (!told) GTEST_SKIP() << "TEKBEN_TEST_SOUND is not set";
  const std::string expected = told;
  ASSERT_TRUE(expected == "device" || expected == "none") << "TEKBEN_TEST_SOUND=" << expected;
  std::string note;
  bool audio = false;
  const std::string noise = stderr_of([&] {
    auto beeper = host::open_beeper(true, &note);
    audio = dynamic_cast<host::AudioBeeper*>(beeper.get()) != nullptr;
    beeper->set(0, true);
    beeper->set(0, false);
  });
  EXPECT_EQ(audio, expected == "device") << note;
  EXPECT_EQ(note.empty(), expected == "device") << note;
  EXPECT_EQ(noise, "");
}

TEST(Tone, PitchLevelAndRamps) {
  constexpr int kRate = 48000;
  constexpr int kRamp = static_cast<int>(host::Tone::kRampSeconds * kRate);
  host::Tone tone(kRate);
  std::vector<float> on(kRate), off(kRate / 10);
  tone.render(true, on.data(), on.size(), 1);
  tone.render(false, off.data(), off.size(), 1);

  int rising = 0;
  for (size_t i = 1; i < on.size(); ++i) rising += on[i - 1] < 0 && on[i] >= 0;
  EXPECT_NEAR(rising, 2000, 1);
  const auto peak = [](auto begin, auto end) {
    float p = 0;
    for (auto i = begin; i != end; ++i) p = std::max(p, std::fabs(*i));
    return p;
  };
  EXPECT_NEAR(peak(on.end() - 100, on.end()), host::Tone::kLevel, 0.01);
  // The first cycle (24 samples) is well below full level: no click.
  EXPECT_EQ(on[0], 0.0f);
  EXPECT_LT(peak(on.begin(), on.begin() + 24), host::Tone::kLevel * 24 / kRamp + 0.001);
  // Off: the level falls over the ramp and then stays at zero.
  EXPECT_LT(peak(off.begin(), off.begin() + 24), host::Tone::kLevel * 1.01);
  EXPECT_GT(peak(off.begin(), off.begin() + 24), 0.0f);
  EXPECT_EQ(peak(off.begin() + kRamp + 1, off.end()), 0.0f);
}

TEST(Tone, FillsEveryChannel) {
  host::Tone tone(44100);
  std::vector<float> frames(2 * 400);
  tone.render(true, frames.data(), 400, 2);
  for (size_t i = 0; i < frames.size(); i += 2) ASSERT_EQ(frames[i], frames[i + 1]) << i;
  EXPECT_GT(*std::max_element(frames.begin(), frames.end()), 0.1f);
}

}  // namespace
