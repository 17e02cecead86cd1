#include "platform/host/tuning_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace host {

namespace {

// The passband the rows always show, whatever the spectrum holds.
constexpr double kLowHz = 300, kHighHz = 2900;
constexpr double kShadeDb = 4;  // each shade 4 dB over the one under it
// The floor never lies deeper than this under the loudest column: digital
// silence has bins of nothing at all, and a window's leakage is no signal.
constexpr double kDepthDb = 50;
constexpr int kShades = 8;
constexpr int kBarCells = 10;
constexpr double kBarFloorDbfs = -60;

constexpr uint8_t kRed = 1, kGreen = 2, kYellow = 3, kBlue = 4, kMagenta = 5, kCyan = 6, kWhite = 7;

struct Shade {
  char32_t glyph;
  uint8_t colour;
};
constexpr Shade kColourShades[kShades] = {{U' ', kWhite},  {U'░', kBlue},   {U'▒', kBlue},   {U'▒', kMagenta},
                                          {U'▓', kMagenta}, {U'▓', kYellow}, {U'█', kYellow}, {U'█', kWhite}};
constexpr char32_t kMonoShades[kShades] = {U' ', U'░', U'░', U'▒', U'▒', U'▓', U'▓', U'█'};
constexpr char kAsciiShades[] = " .:-=+*#";

int column_of(double hz, int columns) {
  return static_cast<int>(std::floor((hz - kLowHz) / (kHighHz - kLowHz) * columns));
}

GridCell cell(char32_t glyph, uint8_t colour = kWhite, bool reverse = false) {
  GridCell c;
  c.glyph = glyph;
  c.style.colour = colour;
  c.style.reverse = reverse;
  return c;
}

// Writes ASCII text from `column`, as far as the row goes.
void write(std::vector<GridCell>& row, int column, const std::string& text, uint8_t colour, bool reverse = false) {
  for (char ch : text) {
    if (column >= 0 && column < static_cast<int>(row.size())) row[column] = cell(static_cast<char32_t>(ch), colour, reverse);
    ++column;
  }
}

}  // namespace

void TuningRows::take(TuningView& view, int columns) {
  if (columns != columns_) {
    waterfall_.clear();
    columns_ = columns;
  }
  for (const std::vector<float>& frame : view.frames) {
    // A column is as loud as its loudest bin.
    std::vector<float> loudest(static_cast<size_t>(columns), -140.0f);
    for (size_t bin = 0; bin < frame.size(); ++bin) {
      const double hz = view.low_hz + view.bin_hz * static_cast<double>(bin);
      const int column = column_of(hz, columns);
      if (column >= 0 && column < columns) loudest[column] = std::max(loudest[column], frame[bin]);
    }
    // The floor: the median column, which noise sets on any band but a full one.
    std::vector<float> sorted = loudest;
    std::nth_element(sorted.begin(), sorted.begin() + columns / 2, sorted.end());
    const float top = *std::max_element(loudest.begin(), loudest.end());
    const double floor = std::max<double>(sorted[columns / 2], top - kDepthDb);
    std::vector<uint8_t> shades(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c)
      shades[c] = static_cast<uint8_t>(std::clamp(static_cast<int>((loudest[c] - floor) / kShadeDb), 0, kShades - 1));
    waterfall_.push_back(std::move(shades));
    if (waterfall_.size() > kMaxWaterfall) waterfall_.pop_front();
  }
  view.frames.clear();
  view_ = view;
  for (TuningSignal& signal : view_.signals)
    signal.worked = view.worked && !signal.call.empty() && view.worked(signal.call);
}

std::vector<std::vector<GridCell>> TuningRows::draw(int rows, int columns, const Look& look) const {
  rows = std::max(rows, kMinRows);
  std::vector<std::vector<GridCell>> out(static_cast<size_t>(rows), std::vector<GridCell>(static_cast<size_t>(columns)));
  // Monochrome: every colour the terminal's own.
  const auto paint = [&look](uint8_t colour) { return look.colour ? colour : kWhite; };
  // The waterfall, its newest row at the bottom; older rows than it holds
  // stay blank.
  const int waterfall_rows = rows - 2;
  for (int r = 0; r < waterfall_rows; ++r) {
    const int age = waterfall_rows - 1 - r;  // 0: the newest
    if (age >= static_cast<int>(waterfall_.size()) || columns != columns_) continue;
    const std::vector<uint8_t>& shades = waterfall_[waterfall_.size() - 1 - age];
    for (int c = 0; c < columns; ++c) {
      const uint8_t s = shades[c];
      if (!look.unicode)
        out[r][c] = cell(static_cast<char32_t>(kAsciiShades[s]));
      else if (look.colour)
        out[r][c] = cell(kColourShades[s].glyph, kColourShades[s].colour);
      else
        out[r][c] = cell(kMonoShades[s]);
    }
  }
  // The marks row: the scale, the signals, the main decoder's tones.
  std::vector<GridCell>& marks = out[rows - 2];
  for (GridCell& c : marks) c = cell(look.unicode ? U'·' : U'.', paint(kBlue));
  for (int hz = 500; hz < kHighHz; hz += 500) write(marks, column_of(hz, columns), std::to_string(hz), kWhite);
  // A signal's call just right of its upper tone, clear of the markers.
  const double shift = std::fabs(view_.decoder.space_hz - view_.decoder.mark_hz);
  for (const TuningSignal& signal : view_.signals) {
    const std::string name = signal.call.empty() ? "?" : signal.call;
    write(marks, column_of(signal.mark_hz + shift, columns) + 1, name, paint(signal.worked ? kYellow : kCyan),
          !look.colour);
  }
  const uint8_t lock_colour = view_.decoder.locked ? kGreen : kRed;
  for (const auto& [hz, glyph] : {std::pair{view_.decoder.mark_hz, 'M'}, std::pair{view_.decoder.space_hz, 'S'}}) {
    const int c = column_of(hz, columns);
    if (c >= 0 && c < columns) marks[c] = cell(static_cast<char32_t>(glyph), paint(lock_colour), true);
  }
  // The level row.
  std::vector<GridCell>& level = out[rows - 1];
  char text[64];
  std::snprintf(text, sizeof text, "IN %6.1f dBFS ", std::max(-99.9, view_.peak_dbfs));
  write(level, 0, text, kWhite);
  int at = static_cast<int>(std::string(text).size());
  const int lit = std::clamp(
      static_cast<int>(std::lround((view_.peak_dbfs - kBarFloorDbfs) / -kBarFloorDbfs * kBarCells)), 0, kBarCells);
  for (int i = 0; i < kBarCells && at < columns; ++i, ++at) {
    const uint8_t colour = i >= kBarCells - 1 ? kRed : i >= kBarCells - 3 ? kYellow : kGreen;
    level[at] = i < lit ? cell(look.unicode ? U'█' : U'#', paint(colour)) : cell(look.unicode ? U'·' : U'.', paint(kBlue));
  }
  ++at;
  if (view_.clipping) {
    const std::string warning = "CLIPPING: input down";
    write(level, at, warning, paint(kRed), true);
    at += static_cast<int>(warning.size()) + 1;
  } else if (view_.too_low) {
    const std::string warning = "LEVEL LOW: input up";
    write(level, at, warning, paint(kYellow), true);
    at += static_cast<int>(warning.size()) + 1;
  }
  const TuningDecoder& decoder = view_.decoder;
  std::snprintf(text, sizeof text, "%s %.0f Q %.0f%% AFC %s %zu sig", decoder.locked ? "LOCK" : "SEARCH",
                decoder.mark_hz, 100 * std::clamp(decoder.quality, 0.0, 1.0), decoder.afc ? "ON" : "OFF",
                view_.signals.size());
  write(level, at, text, paint(decoder.locked ? kGreen : kWhite));
  return out;
}

}  // namespace host
