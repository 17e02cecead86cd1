// The tuning rows on a terminal of their own (tekben-tnc --monitor): the
// alternate screen with the cursor hidden, a title row, the tuning rows
// below it (as many waterfall rows as fit, up to TuningRows::kMaxWaterfall)
// and the newest notice (notices.h) on the last row.
//
// Drawn through the renderer at most once per kInterval, and only when the
// view or the notices moved; the terminal's size is read at each frame, so
// a resize shows at the next one.  A terminal too small for the rows says
// so on its first row, once per size.  Only the output is touched: the
// terminal's modes stay the shell's, so Ctrl-C sends SIGINT as usual.
//
// Restoring: the destructor leaves the alternate screen with the cursor
// shown and the scroll region whole; a crash does the same from a crash
// action (signals.h).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/host/clock.h"
#include "platform/host/renderer.h"
#include "platform/host/tuning.h"
#include "platform/host/tuning_rows.h"

namespace host {

class TuningScreen {
 public:
  static constexpr int64_t kInterval = 100 * kMillisecond;  // at most 10 frames a second
  static constexpr int kMinColumns = 20;

  // On standard output, with its terminfo entry and the locale's looks
  // (NO_COLOR: monochrome; not UTF-8: ASCII); null with *why when it is not
  // a terminal that can show it.
  static std::unique_ptr<TuningScreen> open(TuningView& view, const std::string& title, std::string* why);

  // On `fd` of `rows` x `columns` with these sequences and looks; the
  // alternate screen is entered at once.
  TuningScreen(int fd, Capabilities caps, TuningRows::Look look, int rows, int columns, TuningView& view,
               std::string title);
  ~TuningScreen();
  TuningScreen(const TuningScreen&) = delete;
  TuningScreen& operator=(const TuningScreen&) = delete;

  // Draws when due and something moved.
  void update(int64_t now);
  // When update() has a frame to draw; kNever when nothing moved.
  int64_t next_event(int64_t now) const;

 private:
  void draw();
  bool moved() const;

  int fd_;
  Capabilities caps_;
  TuningRows::Look look_;
  int rows_, columns_;
  TuningView& view_;
  std::string title_;
  std::unique_ptr<Renderer> renderer_;  // none while too small
  TuningRows tuning_rows_;
  bool drawn_once_ = false;
  int64_t last_ = 0;
  uint64_t view_drawn_ = 0, notices_drawn_ = 0;
  int small_rows_ = -1, small_columns_ = -1;  // the size last told too small
  bool crash_armed_ = false;
};

}  // namespace host
