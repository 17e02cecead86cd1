/*
 * Checks the WAV reader and writer on files in a temporary directory. The reading tests build
 * their input byte by byte with le and wav_file, so they do not depend on the writer. The writing
 * test goes through wav::write and back through wav::read, and so relies on the reader being
 * right. Both functions return an empty string for success and otherwise a text that says what is
 * wrong.
 */
#include "wav/wav.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

// Lowest byte first, with the bytes above the count dropped: le(0xC000, 2) gives 00 C0 in hex.
std::string le(uint32_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i));
  return out;
}

// A WAV file as another program writes it: any format, chunks before the data.
std::string wav_file(int format, int channels, uint32_t rate, int bits, const std::string& data,
                     bool extra_chunk = false) {
  std::string fmt = le(format, 2) + le(channels, 2) + le(rate, 4) + le(rate * channels * bits / 8, 4) +
                    le(channels * bits / 8, 2) + le(bits, 2);
  std::string body = "WAVE";
  body += "fmt " + le(static_cast<uint32_t>(fmt.size()), 4) + fmt;
  // The length says 3 although 4 bytes follow. A reader that does not step over the pad byte looks
  // for the data chunk one byte too early.
  if (extra_chunk) body += "LIST" + le(3, 4) + "abc" + std::string(1, '\0');  // odd size, padded
  body += "data" + le(static_cast<uint32_t>(data.size()), 4) + data;
  return "RIFF" + le(static_cast<uint32_t>(body.size()), 4) + body;
}

TEST(Wav, ReadsTheSampleFormatsRecordersWrite) {
  float half = 0.5f, minus = -0.25f;
  uint32_t h, m;
  std::memcpy(&h, &half, 4);
  std::memcpy(&m, &minus, 4);
  // Full scale is 1. In 16 bits 0x4000 is 16384 / 32768 = 0.5, and 0xC000 is negative, -0.5. 8-bit
  // samples are unsigned around 128, so 0xC0 is (192 - 128) / 128 = 0.5. In 24 bits 0xE00000 is
  // -0x200000 / 0x800000 = -0.25, which needs the sign extended.
  const struct {
    const char* name;
    std::string file;
    std::vector<float> samples;
  } cases[] = {
      {"16-bit", wav_file(1, 1, 8000, 16, le(0x4000, 2) + le(0xC000, 2)), {0.5f, -0.5f}},
      {"8-bit", wav_file(1, 1, 11025, 8, std::string("\xC0\x40", 2)), {0.5f, -0.5f}},
      {"24-bit", wav_file(1, 1, 44100, 24, le(0x400000, 3) + le(0xE00000, 3)), {0.5f, -0.25f}},
      {"32-bit", wav_file(1, 1, 48000, 32, le(0x40000000, 4)), {0.5f}},
      {"float", wav_file(3, 1, 48000, 32, le(h, 4) + le(m, 4), true), {0.5f, -0.25f}},
  };
  test_support::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("in.wav", c.file);
    wav::Sound sound;
    ASSERT_EQ(wav::read((dir.path() / "in.wav").string(), &sound), "");
    // Exact equality works because these values are fractions with a power of two below, which a
    // float holds exactly.
    EXPECT_EQ(sound.samples, c.samples);
  }
}

TEST(Wav, WritesSixteenBitThatReadsBack) {
  test_support::TempDir dir;
  const std::string path = (dir.path() / "out.wav").string();
  const wav::Sound sound{22050, {0.0f, 0.5f, -0.5f, 1.5f, -1.5f}};
  ASSERT_EQ(wav::write(path, sound), "");
  wav::Sound back;
  ASSERT_EQ(wav::read(path, &back), "");
  EXPECT_EQ(back.rate, 22050);
  ASSERT_EQ(back.samples.size(), 5u);
  const std::vector<float> expected = {0.0f, 0.5f, -0.5f, 1.0f, -1.0f};  // clipped, not wrapped
  // One 16-bit step is allowed, since the highest code, 32767, reads back just under 1.
  for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(back.samples[i], expected[i], 1.0 / 32768);
}

TEST(Wav, NamesWhatItCannotRead) {
  // The last case keeps 36 bytes, 12 of RIFF head and 24 of fmt chunk, and so ends just before the
  // data chunk.
  const struct {
    const char* name;
    std::string file;
    const char* error;
  } cases[] = {
      {"text", "hello, world", "not a WAV file"},
      {"stereo", wav_file(1, 2, 8000, 16, le(0, 4)), "2 channels (mono only)"},
      {"a-law", wav_file(6, 1, 8000, 8, "ab"), "unsupported sample format"},
      {"no data", wav_file(1, 1, 8000, 16, "").substr(0, 36), "no sound data"},
  };
  test_support::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("in.wav", c.file);
    wav::Sound sound;
    const std::string error = wav::read((dir.path() / "in.wav").string(), &sound);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  wav::Sound sound;
  EXPECT_NE(wav::read((dir.path() / "missing.wav").string(), &sound).find("No such file"), std::string::npos);
}

}  // namespace
