// tekben-modem as an operator runs it.
#include <gtest/gtest.h>

#include <png.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "wav/wav.h"

namespace {

// status is the exit code, or -1 when the pipe could not be opened or the shell did not exit
// normally.
struct Outcome {
  int status;
  std::string out;
};

// Runs a shell command line with tekben-modem in it; standard error joins
// standard output.
Outcome run(const std::string& line) {
  // The redirection is added at the end of the line, so in a pipeline it applies to the last
  // command only. That is why tekben-modem comes last in the lines the tests build.
  FILE* pipe = popen((line + " 2>&1").c_str(), "r");
  Outcome r{-1, {}};
  if (!pipe) return r;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, got);
  // The loop has read until nothing more came, so closing the pipe cuts off no output. pclose
  // waits for the shell and gives a wait status, from which the exit code still has to be taken.
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The build must define TEKBEN_MODEM as a string. It goes unquoted into shell lines, so it has to
// be a plain path without spaces.
const std::string kModem = TEKBEN_MODEM;

TEST(TekbenModem, DecodesTheGoldenRecording) {
  const Outcome r = run(kModem + " decode " MODEM_DATA_DIR "/golden.wav");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "RYRY CQ DE JA1ABC K\n599 001\n");
}

TEST(TekbenModem, WhatItEncodesItDecodesWithTheSameSettings) {
  const struct {
    const char* options;
    const char* rate;
  } cases[] = {
      {"", "8000"},
      {"--reverse", "48000"},
      {"--baud 75 --shift 425", "44100"},
      {"--mark 1275 --shift 850 --baud 50", "11025"},
  };
  test_support::TempDir dir;
  // Each case overwrites this one file, so the decode after the loop reads what the last case
  // left: mark 1275 and shift 850, decoded with the default settings.
  const std::string path = (dir.path() / "tx.wav").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    // The doubled backslashes leave the escapes for the shell's printf to turn into CR and LF. The
    // text comes back in capitals, with CR LF as one newline and a newline added after the last
    // line. Only encode is told the rate; decode has to take it from the file.
    const Outcome tx = run("printf 'cq de ja1abc\\r\\n599 001\\nk' | " + kModem + " encode " + c.options + " --rate " +
                       c.rate + " " + path);
    ASSERT_EQ(tx.status, 0) << tx.out;
    const Outcome rx = run(kModem + " decode " + c.options + " " + path);
    EXPECT_EQ(rx.status, 0);
    EXPECT_EQ(rx.out, "CQ DE JA1ABC\n599 001\nK\n");
  }
  // The other sense of the tones does not decode.
  EXPECT_NE(run(kModem + " decode " + path).out, "CQ DE JA1ABC\n599 001\nK\n");
}

TEST(TekbenModem, AfcFindsASignalOffTheTonesOnlyWithinItsRange) {
  test_support::TempDir dir;
  const std::string path = (dir.path() / "off.wav").string();
  ASSERT_EQ(run("printf 'cq de ja1abc k' | " + kModem + " encode --mark 2185 " + path).status, 0);  // 60 Hz up
  // The signal is 60 Hz off, so ranges of 70 and 100 reach it and 40 does not. The empty options
  // show that the default range reaches at least that far.
  const struct {
    const char* options;
    bool copied;
  } cases[] = {{"", true}, {"--afc 100", true}, {"--afc 70", true}, {"--afc 40", false}, {"--afc off", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const Outcome r = run(kModem + " decode " + c.options + " " + path);
    // A signal that is not copied is still no error: the status is 0 whatever the text.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out == "CQ DE JA1ABC K\n", c.copied) << r.out;
  }
}

TEST(TekbenModem, BadUseIsAnErrorThatSaysWhat) {
  test_support::TempDir dir;
  dir.write("text.wav", "not sound");
  // The statuses follow one rule: 2 for a wrong command line or a setting out of range, 1 for a
  // file that cannot be opened, created or understood, and 0 for help.
  const struct {
    std::string args;
    int status;
    const char* says;
  } cases[] = {
      {"", 2, "tekben-modem: say decode, encode or waterfall\nTry 'tekben-modem --help'.\n"},
      {"listen x.wav", 2, "tekben-modem: unknown command listen (decode, encode or waterfall)"},
      {"decode", 2, "tekben-modem: decode needs FILE.wav"},
      {"decode a.wav b.wav", 2, "tekben-modem: one file only: b.wav"},
      {"decode --baud fast x.wav", 2, "--baud needs a number"},
      {"decode --loud x.wav", 2, "unknown option --loud"},
      {"decode --afc wide x.wav", 2, "--afc needs off or a range in Hz"},
      {"decode --all --mark 900 x.wav", 2, "--all searches the whole passband: no --mark or --afc with it"},
      {"decode --afc 50 --all x.wav", 2, "--all searches the whole passband: no --mark or --afc with it"},
      {"encode --all o.wav", 2, "unknown option --all"},
      {"decode --afc 900 " MODEM_DATA_DIR "/golden.wav", 2, "AFC range out of range"},
      {"decode --baud 1000 " MODEM_DATA_DIR "/golden.wav", 2, "baud out of range"},
      {"decode " + (dir.path() / "none.wav").string(), 1, "No such file or directory"},
      {"decode " + (dir.path() / "text.wav").string(), 1, "not a WAV file"},
      {"encode --rate 100 " + (dir.path() / "o.wav").string(), 2, "sample rate out of range"},
      {"encode " + (dir.path() / "no/such/dir.wav").string(), 1, "No such file or directory"},
      {"waterfall " MODEM_DATA_DIR "/golden.wav", 2, "tekben-modem: waterfall needs OUT.png"},
      {"waterfall " MODEM_DATA_DIR "/golden.wav " + (dir.path() / "no/such/dir.png").string(), 1,
       "No such file or directory"},
      {"--help", 0, "Usage: tekben-modem"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // The echo gives encode some text on standard input, so that no case waits for a terminal.
    const Outcome r = run("echo hi | " + kModem + " " + c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
}

// Overs encoded at their marks and mixed into one recording at their
// starts; the file's path.
struct Over {
  // The text becomes printf's format between single quotes, so it must hold no single quote and no
  // percent sign. A real newline in it is passed on as it is.
  const char* text;
  // In Hz.
  int mark;
  // In seconds from the beginning of the recording.
  double start;
};

std::string band_file(const test_support::TempDir& dir, const std::vector<Over>& overs) {
  wav::Sound band;
  // The overs are encoded without --rate and mixed without resampling, so this must be the
  // encoder's default rate.
  band.rate = 8000;
  for (const Over& o : overs) {
    const std::string path = (dir.path() / "over.wav").string();
    EXPECT_EQ(run("printf '" + std::string(o.text) + "' | " + kModem + " encode --mark " + std::to_string(o.mark) +
                  " " + path).status, 0);
    wav::Sound sound;
    EXPECT_EQ(wav::read(path, &sound), "");
    const size_t at = static_cast<size_t>(o.start * 8000);
    // The band only grows: the max keeps a short over from cutting off a longer one mixed before
    // it, and the gaps are filled with silence. An over at 2 s begins at sample 16000.
    band.samples.resize(std::max(band.samples.size(), at + sound.samples.size()), 0.0f);
    // At half strength two overlapping overs of full scale still add up to no more than 1.
    for (size_t i = 0; i < sound.samples.size(); ++i) band.samples[at + i] += 0.5f * sound.samples[i];
  }
  const std::string path = (dir.path() / "band.wav").string();
  EXPECT_EQ(wav::write(path, band), "");
  return path;
}

TEST(TekbenModem, DecodeAllPrintsEveryStationsOversInTheOrderTheyStart) {
  test_support::TempDir dir;
  // The list must be in order of start, because line i of the output is compared with entry i. The
  // third over uses the mark of the first again and must get a line of its own. The newline inside
  // the second is expected as a space, so that an over stays on one line.
  const std::vector<Over> overs = {
      {"cq test de ja1abc k", 900, 0.5}, {"cq de w1aw w1aw\nk", 1700, 2}, {"qrz? de ja1abc", 900, 9}};
  const std::string path = band_file(dir, overs);
  const Outcome r = run(kModem + " decode --all " + path);
  EXPECT_EQ(r.status, 0);
  const char* texts[] = {"CQ TEST DE JA1ABC K", "CQ DE W1AW W1AW K", "QRZ? DE JA1ABC"};
  size_t from = 0;
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(texts[i]);
    const size_t end = r.out.find('\n', from);
    ASSERT_NE(end, std::string::npos) << r.out;
    const std::string line = r.out.substr(from, end - from);
    from = end + 1;
    int mark = 0;
    double start = 0;
    int used = 0;
    // %n is not counted in the result, so 2 means that both numbers were read. It leaves in used
    // the offset of the text after the tab.
    ASSERT_EQ(std::sscanf(line.c_str(), "%d\t%lf\t%n", &mark, &start, &used), 2) << line;
    EXPECT_NEAR(mark, overs[i].mark, 5);
    // The first character follows the lead-in of steady mark.
    EXPECT_NEAR(start, overs[i].start + 0.15, 0.3);
    EXPECT_EQ(line.substr(static_cast<size_t>(used)), texts[i]);
  }
  // Nothing may follow the third line, so an over decoded twice or a false station fails here.
  EXPECT_EQ(from, r.out.size()) << r.out;
}

// A 32-bit float WAV of samples, as recorders write them.
std::string float_wav(const std::vector<float>& samples, uint32_t rate) {
  // Writes the low bytes of v, lowest first, as WAV needs whatever the machine's byte order: 8000
  // in four bytes is 40 1F 00 00 in hex.
  auto le = [](std::string* out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>(v >> (8 * i)));
  };
  const uint32_t bytes = static_cast<uint32_t>(samples.size() * 4);
  std::string f = "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the
  // head of the data chunk make 36.
  le(&f, 36 + bytes, 4);
  f += "WAVEfmt ";
  // In order: 16 bytes of fmt, format 3 (IEEE float), one channel, the rate, bytes a second, bytes
  // a sample and bits a sample.
  le(&f, 16, 4), le(&f, 3, 2), le(&f, 1, 2), le(&f, rate, 4), le(&f, rate * 4, 4), le(&f, 4, 2), le(&f, 32, 2);
  f += "data";
  le(&f, bytes, 4);
  for (float v : samples) {
    uint32_t u;
    // Copying the bits keeps NaN and infinity exactly as they are, which a conversion to an
    // integer could not.
    std::memcpy(&u, &v, 4);
    le(&f, u, 4);
  }
  return f;
}

TEST(TekbenModem, ADamagedFileIsDecodedAsFarAsItGoesWithAWarning) {
  test_support::TempDir dir;
  const std::string tx = (dir.path() / "tx.wav").string();
  ASSERT_EQ(run("printf 'cq de ja1abc\\n599 001\\nk' | " + kModem + " encode " + tx).status, 0);
  wav::Sound sound;
  ASSERT_EQ(wav::read(tx, &sound), "");
  // A copy, since the cut and whole files below need the samples undamaged.
  std::vector<float> poisoned = sound.samples;
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  poisoned[100] = nan;  // in the lead-in
  poisoned[101] = inf;
  poisoned[102] = -inf;
  dir.write("nan.wav", float_wav(poisoned, 8000));
  // Cut after about two thirds: the header still gives the whole length.
  const std::string whole = float_wav(sound.samples, 8000);
  // The header is 44 bytes. The extra 2 bytes are half a sample, so the file ends inside one:
  // 30000 samples would be cut at 44 + 80000 + 2.
  dir.write("cut.wav", whole.substr(0, 44 + (sound.samples.size() * 2 / 3) * 4 + 2));
  const struct {
    const char* file;
    const char* text;
    const char* says;
  } cases[] = {
      {"nan.wav", "CQ DE JA1ABC\n599 001\nK\n", "nan.wav has 3 samples that are not numbers"},
      {"cut.wav", "CQ DE JA1ABC\n", "cut.wav is cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = (dir.path() / c.file).string();
    const Outcome both = run(kModem + " decode " + path);
    // Status 3 sets a decode with a warning apart from a failure (1 or 2) and from a faultless run
    // (0).
    EXPECT_EQ(both.status, 3);
    EXPECT_NE(both.out.find("tekben-modem: warning: "), std::string::npos) << both.out;
    EXPECT_NE(both.out.find(c.says), std::string::npos) << both.out;
    const Outcome text = run(kModem + " decode " + path + " 2>/dev/null");
    EXPECT_EQ(text.out.substr(0, std::string(c.text).size()), c.text);
  }
  // Whole, the same file is no warning.
  dir.write("whole.wav", whole);
  const Outcome clean = run(kModem + " decode " + (dir.path() / "whole.wav").string());
  EXPECT_EQ(clean.status, 0);
  // Standard error is in out too, so equality also shows that no warning was printed.
  EXPECT_EQ(clean.out, "CQ DE JA1ABC\n599 001\nK\n");
}

// The picture as a viewer reads it: RGB rows.
struct Picture {
  int width = 0, height = 0;
  std::vector<png_byte> rgb;
  // There is no bounds check, so x and y must lie inside a picture that was read. In a picture 334
  // wide, at(2, 1) is byte (334 + 2) * 3 = 1008.
  const png_byte* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

Picture read_png(const std::string& path) {
  png_image image{};
  // libpng wants the structure zeroed and the version set before the first call.
  image.version = PNG_IMAGE_VERSION;
  Picture picture;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
  // The format must be set before PNG_IMAGE_SIZE, which works out the buffer from it. libpng then
  // converts whatever the file holds to three bytes a pixel.
  image.format = PNG_FORMAT_RGB;
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  // The size is set only after a full read, so any failure returns a picture 0 by 0, which the
  // caller's size checks reject.
  if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
  }
  return picture;
}

TEST(TekbenModem, TheWaterfallShowsTheSignalsWhereTheyAreAndMarksTheTonesCopied) {
  test_support::TempDir dir;
  const std::string sound = band_file(
      dir, {{"cq cq de ja1abc ja1abc k", 1000, 0.5}, {"cq cq de w1aw w1aw k", 2000, 0.5}});
  const std::string picture_path = (dir.path() / "cq.png").string();
  // Only the station at 1000 Hz is named here; the one at 2000 Hz has to be found from its signal.
  const Outcome r = run(kModem + " waterfall --mark 1000 " + sound + " " + picture_path);
  ASSERT_EQ(r.status, 0) << r.out;
  const Picture picture = read_png(picture_path);
  // 300 to 2900 Hz at 8000 Hz: 1024-point frames, 7.8 Hz a pixel.
  ASSERT_GT(picture.width, 300);
  ASSERT_GT(picture.height, 20);
  const double hz_per_pixel = 8000.0 / 1024;
  // 300 / 7.8125 is 38.4, so the first column is bin 38. 1000 Hz is bin 128 and thus column 90.
  const int first_column = static_cast<int>(300 / hz_per_pixel);
  auto column = [&](double hz) { return static_cast<int>(std::lround(hz / hz_per_pixel)) - first_column; };
  // The sum of the three colours, from 0 for black to 765 for white.
  auto brightness = [&](int x, int y) { return picture.at(x, y)[0] + picture.at(x, y)[1] + picture.at(x, y)[2]; };
  // Half way down, the tones are bright and the band between them dark
  // (the marks on them are dotted: every other row shows the signal).
  const int row = picture.height / 2;
  for (double hz : {1000, 1170, 2000, 2170})
    EXPECT_GT(std::max(brightness(column(hz), row), brightness(column(hz), row + 1)), 500) << hz;
  EXPECT_LT(brightness(column(1580), row), 100);
  // On the scale strip: the decoder's mark green and space red, the other
  // channel's tones cyan.
  const png_byte* mark = picture.at(column(1000), 0);
  const png_byte* space = picture.at(column(1170), 0);
  EXPECT_GT(mark[1], 200);
  EXPECT_LT(mark[0], 50);
  EXPECT_GT(space[0], 200);
  EXPECT_LT(space[1], 100);
  bool cyan = false;
  // Three columns, 217 to 219, are searched, as this mark is measured from the signal and may fall
  // a pixel to either side of 2000 Hz.
  for (int x = column(1990); x <= column(2010); ++x) {
    const png_byte* p = picture.at(x, 0);
    cyan = cyan || (p[0] < 50 && p[1] > 200 && p[2] > 200);
  }
  EXPECT_TRUE(cyan);
}

}  // namespace
