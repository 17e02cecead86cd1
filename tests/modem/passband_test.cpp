// The passband's spectra and the input level, on tones of known power.
#include "modem/passband.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// The length is rate times seconds cut to a whole number, so 8000 Hz for 2 s gives 16000 samples.
// The phase comes from the index each time, not from a running sum, so rounding errors do not pile
// up along the tone.
std::vector<float> tone(double rate, double hz, double amplitude, double seconds) {
  std::vector<float> samples(static_cast<size_t>(rate * seconds));
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate));
  return samples;
}

TEST(Spectrum, PutsAToneInItsBinAtItsLevelAndLittleElsewhere) {
  // level_db is 20 log10 of the amplitude, so a full-scale sine reads 0 dB and one of 0.1 reads
  // -20.
  const struct {
    double rate, hz, amplitude, level_db;
  } cases[] = {
      {8000, 2125, 1.0, 0}, {8000, 1000, 0.5, -6.02}, {48000, 2295, 0.1, -20}, {11025, 400, 0.01, -40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.hz) + " Hz tone");
    modem::Spectrum spectrum(c.rate, 300, 2900, 10);
    EXPECT_LE(spectrum.bin_hz(), 8.0);
    EXPECT_LE(spectrum.low_hz(), 300.0);
    EXPECT_GE(spectrum.low_hz() + spectrum.bin_hz() * static_cast<double>(spectrum.bins()), 2900 - spectrum.bin_hz());
    std::vector<std::vector<float>> frames;
    const std::vector<float> samples = tone(c.rate, c.hz, c.amplitude, 2);
    spectrum.push(samples.data(), samples.size(), &frames);
    // Two seconds at 10 frames a second. It has to be an ASSERT, because back() on an empty vector
    // is undefined.
    ASSERT_EQ(frames.size(), 20u);
    const std::vector<float>& last = frames.back();
    const size_t peak = static_cast<size_t>(std::max_element(last.begin(), last.end()) - last.begin());
    EXPECT_NEAR(spectrum.low_hz() + spectrum.bin_hz() * static_cast<double>(peak), c.hz, spectrum.bin_hz());
    // Between bins a Hann window loses at most 1.5 dB.
    EXPECT_NEAR(last[peak], c.level_db, 1.5);
    // 300 Hz away, where a neighbour would be, the tone's leakage is deep.
    const double neighbour_hz = c.hz > 1500 ? c.hz - 300 : c.hz + 300;
    // The neighbour is taken on the side that stays inside 300 to 2900 Hz: 400 Hz looks at 700,
    // since 100 would give a negative index, and 2295 looks at 1995.
    const size_t far = static_cast<size_t>(std::lround((neighbour_hz - spectrum.low_hz()) / spectrum.bin_hz()));
    EXPECT_LT(last[far], last[peak] - 60);
  }
}

TEST(Spectrum, FramesComeAtTheirRateWhateverTheBlocksAndANanIsSilence) {
  modem::Spectrum spectrum(8000, 300, 2900, 5);
  std::vector<float> samples = tone(8000, 1000, 0.5, 3);
  samples[100] = std::numeric_limits<float>::quiet_NaN();
  samples[5000] = std::numeric_limits<float>::infinity();
  std::vector<std::vector<float>> frames;
  // A frame is due every 1600 samples, which 333 does not divide, so frames end inside blocks. The
  // last of the 73 blocks holds only 24 samples, hence the min.
  for (size_t at = 0; at < samples.size(); at += 333)
    spectrum.push(samples.data() + at, std::min<size_t>(333, samples.size() - at), &frames);
  ASSERT_EQ(frames.size(), 15u);
  for (const auto& frame : frames)
    for (float value : frame) ASSERT_TRUE(std::isfinite(value));
}

TEST(Level, ReadsPeakAndPowerAndWarnsOfClippingAndOfTooLittle) {
  const struct {
    double amplitude;
    // Peak and rms are expected to be equal for a sine, so rms_dbfs is measured against a
    // full-scale sine and does not read 3 dB lower.
    double peak_dbfs, rms_dbfs;
    bool clipping, too_low;
  } cases[] = {
      {1.0, 0, 0, true, false},
      {0.5, -6.02, -6.02, false, false},
      {0.001, -60, -60, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amplitude);
    const std::vector<float> samples = tone(8000, 1000, c.amplitude, 1);
    const modem::Level level = modem::level_of(samples.data(), samples.size());
    EXPECT_NEAR(level.peak_dbfs, c.peak_dbfs, 0.1);
    EXPECT_NEAR(level.rms_dbfs, c.rms_dbfs, 0.1);
    EXPECT_EQ(level.clipping(), c.clipping);
    EXPECT_EQ(level.too_low(), c.too_low);
  }
  // No samples, given as a null pointer with length 0, must count as too little.
  EXPECT_TRUE(modem::level_of(nullptr, 0).too_low());
}

}  // namespace
