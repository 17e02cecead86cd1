#include "platform/host/tuning_rows.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <optional>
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

// The marks rows' labels: a blank between two, and a label may start this
// many columns right of the cell after its signal's upper tone.
constexpr int kGap = 1;
constexpr int kSlack = 2;
constexpr int kTouch = 4;  // what a label beside a marker costs, in columns moved

// Where a label may go on a row: its first column from lowest to highest,
// best at preferred.
struct Slot {
  int lowest, highest, preferred, width;
};

// The labels of one row, in order of their signals' tones (so that they
// never cross), a blank between two, none over a blocked cell: the first
// columns nearest the preferred ones (least distance in all, a label beside
// a blocked cell counted further), or none when they do not all fit.
std::optional<std::vector<int>> fit(const std::vector<Slot>& slots, const std::vector<bool>& blocked) {
  const int columns = static_cast<int>(blocked.size());
  constexpr int kNone = INT_MAX;
  // best[i][s - lowest[i]]: the least distance of labels 0..i with label i
  // from column s; from[i][..]: label i - 1's first column for it.
  std::vector<int> lowest(slots.size());
  std::vector<std::vector<int>> best(slots.size()), from(slots.size());
  for (size_t i = 0; i < slots.size(); ++i) {
    const Slot& slot = slots[i];
    lowest[i] = std::max(slot.lowest, 0);
    const int highest = std::min(slot.highest, columns - slot.width);
    best[i].assign(static_cast<size_t>(std::max(highest - lowest[i] + 1, 0)), kNone);
    from[i].assign(best[i].size(), -1);
    for (int s = lowest[i]; s <= highest; ++s) {
      if (std::any_of(blocked.begin() + s, blocked.begin() + s + slot.width, [](bool b) { return b; })) continue;
      int prior = 0, prior_at = -1;
      if (i > 0) {
        prior = kNone;
        for (size_t k = 0; k < best[i - 1].size(); ++k) {
          const int end = lowest[i - 1] + static_cast<int>(k) + slots[i - 1].width;
          if (best[i - 1][k] < prior && end + kGap <= s) {
            prior = best[i - 1][k];
            prior_at = lowest[i - 1] + static_cast<int>(k);
          }
        }
        if (prior == kNone) continue;
      }
      // A label beside a marker reads as one word with it where it can
      // be kept apart.
      const bool touches = (s > 0 && blocked[s - 1]) || (s + slot.width < columns && blocked[s + slot.width]);
      best[i][s - lowest[i]] = prior + std::abs(s - slot.preferred) + (touches ? kTouch : 0);
      from[i][s - lowest[i]] = prior_at;
    }
  }
  std::vector<int> starts(slots.size());
  if (slots.empty()) return starts;
  const std::vector<int>& last = best.back();
  const auto least = std::min_element(last.begin(), last.end());
  if (least == last.end() || *least == kNone) return std::nullopt;
  int at = lowest.back() + static_cast<int>(least - last.begin());
  for (size_t i = slots.size(); i-- > 0;) {
    starts[i] = at;
    at = from[i][at - lowest[i]];
  }
  return starts;
}

// A call shortened to its suffix, the letters after its last digit
// (JA1RTY/3: RTY), as operators call a station in a pile-up; empty when
// that is no shorter.
std::string suffix_of(const std::string& call) {
  const std::string base = call.substr(0, call.find('/'));
  const size_t digit = base.find_last_of("0123456789");
  if (digit == std::string::npos || digit + 1 >= base.size()) return {};
  return base.substr(digit + 1);
}

}  // namespace

std::vector<TuningRows::Label> TuningRows::lay_out(const std::vector<TuningSignal>& signals, int columns, int rows,
                                                   double shift, const std::vector<int>& markers) {
  std::vector<size_t> order(signals.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return signals[a].mark_hz < signals[b].mark_hz; });
  // The markers' cells take no label; the row above has none.
  std::vector<bool> blocked[2] = {std::vector<bool>(static_cast<size_t>(columns)),
                                  std::vector<bool>(static_cast<size_t>(columns))};
  for (int c : markers)
    if (c >= 0 && c < columns) blocked[0][c] = true;
  // A signal's label forms, in order of choice: its call, its suffix, a
  // bare marker.
  constexpr int kForms = 3, kBare = 2;
  struct Choice {
    std::string texts[kForms];
    Slot slots[kForms];
    int form = -1, row = 0;  // form -1: not shown
  };
  std::vector<Choice> choices(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    const TuningSignal& signal = signals[order[i]];
    const int mark = column_of(signal.mark_hz, columns), space = column_of(signal.mark_hz + shift, columns);
    Choice& choice = choices[i];
    choice.texts[0] = signal.call.empty() ? "?" : signal.call;
    choice.texts[1] = suffix_of(choice.texts[0]);
    choice.texts[kBare].assign(1, '^');
    // A label beside its tones, from just left of the mark to just right
    // of the space; a bare marker between them.
    for (int form = 0; form < kBare; ++form) {
      const int width = static_cast<int>(choice.texts[form].size());
      choice.slots[form] = Slot{mark - width, space + 1 + kSlack, space + 1, width};
    }
    choice.slots[kBare] = Slot{mark, std::max(mark, space), (mark + space) / 2, 1};
  }
  // Each row's first columns for the choices, or none when they do not fit.
  const auto place = [&](int row) {
    std::vector<Slot> slots;
    for (const Choice& choice : choices)
      if (choice.form >= 0 && choice.row == row) slots.push_back(choice.slots[choice.form]);
    return fit(slots, blocked[row]);
  };
  const auto fits = [&](int row) { return place(row).has_value(); };
  // Every signal a bare marker first, so that no call takes the last room
  // of a signal beside it; then each in turn the best form that leaves all
  // the others theirs, on the marks row first and then on the row above.
  for (Choice& choice : choices)
    for (int row = 0; row < rows && choice.form < 0; ++row) {
      choice.form = kBare;
      choice.row = row;
      if (!fits(row)) choice.form = -1;
    }
  for (Choice& choice : choices) {
    const int form = choice.form, row = choice.row;
    bool better = false;
    for (int f = 0; f < kBare && !better; ++f) {
      if (choice.texts[f].empty()) continue;
      for (int r = 0; r < rows && !better; ++r) {
        choice.form = f;
        choice.row = r;
        better = fits(r);  // the row it leaves, with a label fewer, still fits
      }
    }
    if (!better) {
      choice.form = form;
      choice.row = row;
    }
  }
  std::vector<Label> out;
  for (int row = 0; row < rows; ++row) {
    const std::vector<int> starts = place(row).value_or(std::vector<int>{});
    size_t next = 0;
    for (size_t i = 0; i < choices.size(); ++i)
      if (choices[i].form >= 0 && choices[i].row == row)
        out.push_back(Label{choices[i].texts[choices[i].form], row, starts[next++], order[i]});
  }
  return out;
}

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
  // The marks rows' labels first: a second row for them, when the marks
  // row has no room for every call, takes the oldest waterfall row.
  const TuningDecoder& decoder = view_.decoder;
  const int mark = column_of(decoder.mark_hz, columns), space = column_of(decoder.space_hz, columns);
  const std::vector<Label> labels =
      lay_out(view_.signals, columns, rows > kMinRows ? 2 : 1, std::fabs(decoder.space_hz - decoder.mark_hz),
              {mark, space});
  const bool upper = std::any_of(labels.begin(), labels.end(), [](const Label& l) { return l.row == 1; });
  // The waterfall, its newest row at the bottom; older rows than it holds
  // stay blank.
  const int waterfall_rows = rows - 2 - (upper ? 1 : 0);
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
  // The marks row: the main decoder's tones, the signals' labels, and the
  // scale where they leave it room.
  std::vector<GridCell>& marks = out[rows - 2];
  for (GridCell& c : marks) c = cell(look.unicode ? U'·' : U'.', paint(kBlue));
  std::vector<bool> taken(static_cast<size_t>(columns));
  const uint8_t lock_colour = decoder.locked ? kGreen : kRed;
  for (const auto& [c, glyph] : {std::pair{mark, 'M'}, std::pair{space, 'S'}}) {
    if (c < 0 || c >= columns) continue;
    marks[c] = cell(static_cast<char32_t>(glyph), paint(lock_colour), true);
    taken[c] = true;
  }
  // In monochrome the labels are underlined: reversed, a call beside a
  // marker would read as one word with it.
  for (const Label& label : labels) {
    const TuningSignal& signal = view_.signals[label.signal];
    std::vector<GridCell>& row = out[rows - 2 - label.row];
    const int width = static_cast<int>(label.text.size());
    write(row, label.column, label.text, paint(signal.worked ? kYellow : kCyan));
    for (int c = label.column; c < label.column + width; ++c) {
      row[c].style.underline = !look.colour;
      if (label.row == 0) taken[c] = true;
    }
  }
  for (int hz = 500; hz < kHighHz; hz += 500) {
    const std::string scale = std::to_string(hz);
    const int from = column_of(hz, columns), to = from + static_cast<int>(scale.size());
    bool clear = true;
    for (int c = std::max(from - kGap, 0); c < std::min(to + kGap, columns); ++c) clear = clear && !taken[c];
    if (clear) write(marks, from, scale, kWhite);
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
  std::snprintf(text, sizeof text, "%s %.0f Q %.0f%% AFC %s %zu sig", decoder.locked ? "LOCK" : "SEARCH",
                decoder.mark_hz, 100 * std::clamp(decoder.quality, 0.0, 1.0), decoder.afc ? "ON" : "OFF",
                view_.signals.size());
  write(level, at, text, paint(decoder.locked ? kGreen : kWhite));
  return out;
}

}  // namespace host
