// The tuning rows as a person reads them: where a signal shows across the
// passband, the markers and calls, the level and its warnings, in colour,
// monochrome and ASCII.
#include "platform/host/tuning_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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
  EXPECT_EQ(marks.substr(column(2295) + 2, 6), "JR2XYZ");  // a blank from the S, where it has room
  EXPECT_EQ(marks.substr(column(1000), 4), "1000");
  EXPECT_EQ(marks[column(2125)], 'M');
  EXPECT_EQ(marks[column(2295)], 'S');
  EXPECT_EQ(drawn[1][column(2125)].style.colour, 2);  // locked: green
  EXPECT_EQ(drawn[1][column(1670) + 1].style.colour, 6);  // not worked: cyan
  EXPECT_EQ(drawn[1][column(2295) + 2].style.colour, 3);  // worked: yellow
  view.decoder.locked = false;
  rows.take(view, 80);
  EXPECT_EQ(rows.draw(3, 80, {})[1][column(2125)].style.colour, 1);
}

// The marks rows' layouts: every label whole, beside its signal's tones
// (from just left of the mark to just right of the space) and in their
// order, the main decoder's M and S never covered; a call with no room
// goes to the row above, where there is one, else shortens to its suffix,
// else becomes a bare ^ between the tones.
TEST(TuningRows, EveryCallOnTheMarksRowsReadsWholeBesideItsTones) {
  const char* const calls[] = {"JA1RTY", "JH2BNQ", "JR3WVX", "JE4KLM", "7K1ZAP", "JA6FSK", "JH7QRT", "JR8DXA"};
  const struct {
    const char* name;
    int rows;
    std::vector<double> marks;
    double main_mark;
    std::vector<std::string> shown;  // each signal's label, in the order of the marks
    std::vector<int> above;          // each one's row: 0 the marks row, 1 the row above
  } cases[] = {
      {"8 calls 250 Hz apart, the main decoder on the fourth", 3, {400, 650, 900, 1150, 1400, 1650, 1900, 2150},
       1150, {calls, calls + 8}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"8 calls 250 Hz apart, the main decoder on the last", 3, {400, 650, 900, 1150, 1400, 1650, 1900, 2150},
       2150, {calls, calls + 8}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"the bench's band", 3, {420, 700, 980, 1270, 1560, 1840, 2125, 2420}, 2125, {calls, calls + 8},
       {0, 0, 0, 0, 0, 0, 0, 0}},
      {"the bench's band with a row above, which it needs not", 5, {420, 700, 980, 1270, 1560, 1840, 2125, 2420},
       2125, {calls, calls + 8}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"the main decoder between two calls", 3, {1500, 1750}, 1600, {"JA1RTY", "JH2BNQ"}, {0, 0}},
      {"two signals 60 Hz apart, closer than a call's width", 3, {1500, 1560}, 2125, {"JA1RTY", "JH2BNQ"}, {0, 0}},
      {"four signals 60 Hz apart, no row above", 3, {1500, 1560, 1620, 1680}, 2125,
       {"JA1RTY", "JH2BNQ", "^", "JE4KLM"}, {0, 0, 0, 0}},
      {"four signals 60 Hz apart, a row above", 5, {1500, 1560, 1620, 1680}, 2125,
       {"JA1RTY", "JH2BNQ", "JR3WVX", "JE4KLM"}, {0, 0, 1, 0}},
      {"five signals 30 Hz apart", 3, {1500, 1530, 1560, 1590, 1620}, 2125, {"JA1RTY", "BNQ", "^", "^", "7K1ZAP"},
       {0, 0, 0, 0, 0}},
      {"a call at the passband's top edge", 3, {2800}, 2125, {"JA1RTY"}, {0}},
      {"a call at the passband's foot", 3, {300}, 2125, {"JA1RTY"}, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host::TuningRows rows;
    host::TuningView view = band();
    view.decoder.mark_hz = c.main_mark;
    view.decoder.space_hz = c.main_mark + 170;
    view.frames = {frame_with(2400, 2500)};
    view.signals.clear();
    for (size_t i = 0; i < c.marks.size(); ++i) view.signals.push_back({c.marks[i], 0.8, calls[i], false});
    rows.take(view, 80);
    const Rows drawn = rows.draw(c.rows, 80, {});
    const std::string marks = text(drawn[c.rows - 2]), above = text(drawn[c.rows - 3]);
    SCOPED_TRACE(above + "\n" + marks);
    EXPECT_EQ(marks[column(c.main_mark)], 'M');
    EXPECT_EQ(marks[column(c.main_mark + 170)], 'S');
    EXPECT_TRUE(drawn[c.rows - 2][column(c.main_mark)].style.reverse);
    int last[2] = {-1, -1};
    for (size_t i = 0; i < c.marks.size(); ++i) {
      SCOPED_TRACE(c.shown[i]);
      const std::string& row = c.above[i] ? above : marks;
      const int width = static_cast<int>(c.shown[i].size());
      const int from = c.shown[i] == "^" ? column(c.marks[i]) : std::max(column(c.marks[i]) - width, 0);
      const int to = std::min(column(c.marks[i] + 170) + 1 + 2, 80 - width);
      int at = -1;
      // Whole: the label between blanks, the scale's dots or a marker.
      const auto apart = [&](int s) {
        return s < 0 || s >= 80 || !std::isalnum(row[s]) || s == column(c.main_mark) ||
               s == column(c.main_mark + 170);
      };
      for (int s = std::max(from, last[c.above[i]] + 1); s <= to && at < 0; ++s)
        if (row.compare(s, width, c.shown[i]) == 0 && apart(s - 1) && apart(s + width)) at = s;
      ASSERT_GE(at, 0) << "not whole beside its tones, after the one before";
      last[c.above[i]] = at;
    }
    // The row above is there only while a label needs it; the waterfall's
    // newest row is there otherwise.
    const bool upper = std::find(c.above.begin(), c.above.end(), 1) != c.above.end();
    EXPECT_EQ(drawn[c.rows - 3][column(2400)].glyph == U'█', !upper);
    if (upper) {
      EXPECT_EQ(drawn[c.rows - 4][column(2400)].glyph, U'█');
    }
  }
}

TEST(TuningRows, TheScaleGivesWayToTheCalls) {
  host::TuningRows rows;
  host::TuningView view = band();
  view.signals = {{1300, 0.8, "JA1RTY", false}};  // its call where the scale's 1500 is
  rows.take(view, 80);
  const std::string marks = text(rows.draw(3, 80, {})[1]);
  EXPECT_EQ(marks.substr(column(1470) + 1, 6), "JA1RTY");
  // No piece of 1500 is left beside it; the rest of the scale stays.
  for (int c = column(1470) - 6; c <= column(1470); ++c) EXPECT_FALSE(std::isdigit(marks[c])) << marks;
  EXPECT_NE(marks.find("1000"), std::string::npos) << marks;
  EXPECT_NE(marks.find("2500"), std::string::npos) << marks;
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
  // A call is underlined, not reversed: beside a reversed marker it would
  // read as one word with it.
  const host::GridCell& call = mono[1][column(1670) + 1];
  EXPECT_EQ(call.glyph, U'J');
  EXPECT_TRUE(call.style.underline);
  EXPECT_FALSE(call.style.reverse);
  EXPECT_FALSE(rows.draw(3, 80, {})[1][column(1670) + 1].style.underline);
  const Rows ascii = rows.draw(3, 80, {false, false});
  for (const auto& row : ascii)
    for (const host::GridCell& c : row) EXPECT_LT(c.glyph, 0x80u);
  EXPECT_EQ(ascii[0][column(2200)].glyph, U'#');
}

}  // namespace
