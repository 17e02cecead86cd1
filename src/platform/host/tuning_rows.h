// The tuning rows: a sound card's band drawn in text cells, for the rows
// below the program's screen or a terminal of its own.  From the top:
//
//   waterfall rows  the passband across, one spectrum frame a row, the
//                   newest at the bottom (so that the renderer scrolls the
//                   rest up instead of drawing them again); a cell's shade
//                   and colour say how far it stands over the noise floor
//   marks row       the main decoder's M and S (green when locked, red when
//                   not), the band map's signals by their calls beside
//                   their tones, and a scale (a label every 500 Hz) where
//                   the calls leave it room.  A call goes just right of its
//                   signal's upper tone, or as near as the others let it
//                   (never over M or S, a blank between two, in the order
//                   of the tones); a call with no room goes to a second row
//                   above the marks row, which takes the oldest waterfall
//                   row while it is needed, or where there is none or no
//                   room there either, shortened to its suffix (JA1RTY:
//                   RTY), or at the last a bare ^ under the signal
//   level row       the input level in dBFS with a bar, a warning for
//                   clipping or a level too low, the lock, the quality,
//                   AFC and how many signals the map holds
//
// Looks: colour, or monochrome (shade only, reverse for the markers), and
// Unicode blocks or, for a terminal that cannot show them, ASCII.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "platform/host/cell_grid.h"
#include "platform/host/tuning.h"

namespace host {

class TuningRows {
 public:
  static constexpr int kMinRows = 3;      // a waterfall row, the marks, the level
  static constexpr int kMaxWaterfall = 8;

  struct Look {
    bool colour = true;
    bool unicode = true;
  };

  // Takes the view's new frames into the waterfall and the rest as it is.
  void take(TuningView& view, int columns);
  // `rows` (at least kMinRows) rows of `columns` cells.
  std::vector<std::vector<GridCell>> draw(int rows, int columns, const Look& look) const;

 private:
  // A signal's label on the marks rows.
  struct Label {
    std::string text;  // the call, its suffix or ^
    int row;           // 0: the marks row; 1: the row above it
    int column;        // its first
    size_t signal;     // in the view's signals
  };
  // The labels of `signals` on up to `rows` marks rows, with the main
  // decoder's markers at the columns `markers`.
  static std::vector<Label> lay_out(const std::vector<TuningSignal>& signals, int columns, int rows, double shift,
                                    const std::vector<int>& markers);

  // A waterfall row: a shade 0..7 a column.
  std::deque<std::vector<uint8_t>> waterfall_;
  TuningView view_;
  int columns_ = 0;
};

}  // namespace host
