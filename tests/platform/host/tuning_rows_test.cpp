// The tuning rows as a person reads them: where a signal shows across the
// passband, the markers and calls, the level and its warnings, in colour,
// monochrome and ASCII.
#include "platform/host/tuning_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<host::GridCell>>;

// A frame of 8 Hz bins from 300 Hz: noise at -80 dB, a signal at -40 dB
// between from_hz and to_hz.
std::vector<float> frame_with(double from_hz, double to_hz) {
  std::vector<float> frame(326, -80.0f);
  for (size_t bin = 0; bin < frame.size(); ++bin) {
    const double hz = 300 + 8.0 * static_cast<double>(bin);
    if (hz >= from_hz && hz <= to_hz) frame[bin] = -40;
  }
  return frame;
}

std::string text(const std::vector<host::GridCell>& row) {
  std::string out;
  for (const host::GridCell& c : row) out += c.glyph < 0x80 ? static_cast<char>(c.glyph) : '~';
  return out;
}

int column(double hz) { return static_cast<int>((hz - 300) / 2600 * 80); }

host::TuningView band() {
  host::TuningView view;
  view.low_hz = 300;
  view.bin_hz = 8;
  view.decoder.mark_hz = 2125;
  view.decoder.space_hz = 2295;
  view.decoder.locked = true;
  view.decoder.quality = 0.82;
  view.peak_dbfs = -12;
  view.rms_dbfs = -24;
  view.signals = {{1500, 0.7, "JA1ABC", false}, {2125, 0.82, "JR2XYZ", false}};
  view.worked = [](const std::string& call) { return call == "JR2XYZ"; };
  return view;
}

TEST(TuningRows, TheWaterfallShowsEachFrameWhereItsSignalIsTheNewestAtTheBottom) {
  host::TuningRows rows;
  host::TuningView view = band();
  view.frames = {frame_with(2125, 2295), frame_with(1000, 1100)};
  rows.take(view, 80);
  EXPECT_TRUE(view.frames.empty());
  const Rows drawn = rows.draw(5, 80, {});
  ASSERT_EQ(drawn.size(), 5u);
  // Rows 0..2 are the waterfall: the oldest row is still blank, then the
  // first frame, then the newest.
  for (const host::GridCell& c : drawn[0]) EXPECT_EQ(c.glyph, U' ');
  EXPECT_EQ(drawn[1][column(2200)].glyph, U'█');
  EXPECT_EQ(drawn[1][column(1050)].glyph, U' ');
  EXPECT_EQ(drawn[2][column(1050)].glyph, U'█');
  EXPECT_EQ(drawn[2][column(2200)].glyph, U' ');
  EXPECT_EQ(drawn[2][column(1050)].style.colour, 7);
  // A new frame scrolls the rest up, and the history is bounded.
  for (int i = 0; i < 20; ++i) {
    view.frames = {frame_with(600, 700)};
    rows.take(view, 80);
  }
  const Rows later = rows.draw(host::TuningRows::kMaxWaterfall + 2, 80, {});
  for (int r = 0; r < host::TuningRows::kMaxWaterfall; ++r) EXPECT_EQ(later[r][column(650)].glyph, U'█') << r;
}

TEST(TuningRows, TheMarksRowHasTheScaleTheCallsAndTheDecodersTones) {
  host::TuningRows rows;
  host::TuningView view = band();
  rows.take(view, 80);
  const Rows drawn = rows.draw(3, 80, {});
  const std::string marks = text(drawn[1]);
  EXPECT_EQ(marks.substr(column(1670) + 1, 6), "JA1ABC");
  EXPECT_EQ(marks.substr(column(2295) + 1, 6), "JR2XYZ");
  EXPECT_EQ(marks.substr(column(1000), 4), "1000");
  EXPECT_EQ(marks[column(2125)], 'M');
  EXPECT_EQ(marks[column(2295)], 'S');
  EXPECT_EQ(drawn[1][column(2125)].style.colour, 2);  // locked: green
  EXPECT_EQ(drawn[1][column(1670) + 1].style.colour, 6);  // not worked: cyan
  EXPECT_EQ(drawn[1][column(2295) + 1].style.colour, 3);  // worked: yellow
  view.decoder.locked = false;
  rows.take(view, 80);
  EXPECT_EQ(rows.draw(3, 80, {})[1][column(2125)].style.colour, 1);
}

TEST(TuningRows, TheLevelRowWarnsOfClippingAndOfALevelTooLow) {
  const struct {
    double peak_dbfs;
    bool clipping, too_low;
    const char* says;
  } cases[] = {
      {-12, false, false, "IN  -12.0 dBFS"},
      {0, true, false, "CLIPPING: input down"},
      {-70, false, true, "LEVEL LOW: input up"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    host::TuningRows rows;
    host::TuningView view = band();
    view.peak_dbfs = c.peak_dbfs;
    view.clipping = c.clipping;
    view.too_low = c.too_low;
    rows.take(view, 80);
    const std::string level = text(rows.draw(3, 80, {})[2]);
    EXPECT_NE(level.find(c.says), std::string::npos) << level;
    EXPECT_NE(level.find("LOCK 2125 Q 82% AFC ON 2 sig"), std::string::npos) << level;
  }
}

TEST(TuningRows, MonochromeKeepsTheShadesAndAsciiHasStandIns) {
  host::TuningRows rows;
  host::TuningView view = band();
  view.frames = {frame_with(2125, 2295)};
  rows.take(view, 80);
  const Rows mono = rows.draw(3, 80, {false, true});
  EXPECT_EQ(mono[0][column(2200)].glyph, U'█');
  for (const auto& row : mono)
    for (const host::GridCell& c : row) EXPECT_EQ(c.style.colour, 7);
  EXPECT_TRUE(mono[1][column(2125)].style.reverse);
  const Rows ascii = rows.draw(3, 80, {false, false});
  for (const auto& row : ascii)
    for (const host::GridCell& c : row) EXPECT_LT(c.glyph, 0x80u);
  EXPECT_EQ(ascii[0][column(2200)].glyph, U'#');
}

}  // namespace
