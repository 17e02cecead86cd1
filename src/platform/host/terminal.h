// The host terminal: shows the text screen with ncursesw and reads the keys.
//
// Two phases.  Until the console claims the screen (its first screen clear
// or cursor positioning) the terminal is the shell's: console output is
// written to standard output as plain text (CR LF as a newline, Shift-JIS as
// UTF-8, escape sequences dropped) and keys are read from standard input,
// which is put in raw mode (no echo, no signals) for that time.  At the
// first update() with the screen claimed, ncurses takes the terminal
// (standard input and output when both are terminals, else /dev/tty) and
// draws the 80 x 25 cells at its top left from then on.
//
// Drawing: at most once per kFrameInterval (a change that comes sooner is
// drawn when next_event() says), each frame one write() made by the
// renderer (renderer.h): only the cells that changed, styles and the cursor
// only where they change, nothing when nothing did.  ncurses sets up the
// terminal and reads the keys; it draws nothing after its first refresh.
// A terminal smaller than 80 x 25 shows a message saying so instead, until
// it grows.  A double-byte character that the terminal shows one column wide
// (box drawing, ■) gets its second cell filled: a line piece continued to
// the right where it has an arm that way, otherwise a blank.
//
// Notices (notices.h) never cover the program's cells: a terminal taller
// than 25 rows gets a host status line on row 26 (the line's state, the log
// file, on a 26-row terminal the newest notice, and the leave key at the
// right end where it has room) and the newest notices
// on the rows below it.  On a terminal of 25 rows a new notice is shown
// over row 25 for kNoticeShown, then the program's row is drawn again.
//
// Keys: Return 0Dh, ESC 1Bh, Backspace 08h, the cursor keys 0Bh 08h 0Ch 0Ah,
// HOME 1Ah, DEL 7Fh, control keys as their bytes (Ctrl-C 03h ...); F1..F10
// as function keys 1..10 and SHIFT+F1..F10 as 11..20.  Terminals that
// encode the shift in the key (xterm, tmux: kf13 is ESC[1;2P) give SHIFT+F1
// as F13; the others (Linux console, rxvt) give it as F11; the terminal's
// kf13 decides which numbering is read.  Other characters become their
// CP932 bytes, one key a byte.  An escape sequence the terminfo entry does
// not know is decoded by key_sequences.h, or dropped with a notice.  The
// host's own keys (host_keys.h) are taken out here: Ctrl-] q gives an end
// press, Ctrl-] h opens the view of past traffic over the traffic rows
// (row 2 to 22, its status on the ruler row), which takes every key but
// the host's until it is left; the program runs on underneath.
//
// Restoring: the destructor ends ncurses and puts back the terminal modes it
// found; a crash restores them too, from a crash action (signals.h), before
// the signal takes its course.  The ends of the run that a SignalWatch
// queues are the caller's, whose unwinding reaches the destructor.
//
// Failure: when no terminal can be taken, the screen is not drawn; plain
// output and key reading go on as before the claim.
#pragma once
#include <termios.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>

#include "platform/host/cell_grid.h"
#include "platform/host/clock.h"
#include "platform/host/display.h"
#include "platform/host/host_keys.h"
#include "platform/host/keys.h"
#include "platform/host/past_traffic.h"
#include "platform/host/renderer.h"
#include "platform/host/tuning_rows.h"

struct screen;  // ncurses' SCREEN

namespace host {

class Terminal final : public Display, public KeySource {
 public:
  static constexpr int64_t kFrameInterval = 8 * kMillisecond;
  static constexpr int64_t kNoticeShown = 5 * kSecond;

  // Whether this process has a terminal to run on: standard input a
  // terminal (the keys), a terminal for the screen (standard output or
  // /dev/tty), and a TERM that terminfo knows.  False with *why for the user.
  static bool available(std::string* why);

  Terminal();
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void update(int64_t now, const CellGrid& grid) override;
  void plain_output(uint8_t byte) override;
  bool poll(int64_t now, KeyPress* key) override;
  int64_t next_event(int64_t now) const override;
  int wait_fd() const override;
  bool claimed() const { return curses_ != nullptr; }
  // The text that Ctrl-] h shows over the traffic rows (past_traffic.h);
  // without it the key only says there is none.
  void set_past_traffic(const PastTraffic* traffic);
  // A sound card's band to draw in the tuning rows (tuning_rows.h), under
  // the status line and above the notices, where the terminal has room.
  void set_tuning(TuningView* view) { tuning_ = view; }
  // What the tuning keys act on; none: they say there is no sound card.
  void set_tuning_control(TuningControl* control) { tuning_control_ = control; }

 private:
  static constexpr int kQueueSize = 64;
  static constexpr int kInputSize = 64;
  static constexpr int kSequenceWaitMs = 30;  // for the rest of a key's escape sequence
  static constexpr int64_t kTuningInterval = 100 * kMillisecond;  // at most 10 frames a second

  bool claim();
  void draw(int64_t now, const CellGrid& grid);
  // The row's cells from `first` to `last` (a pair not split).
  void set_row(const CellGrid& grid, int row, int first = 0, int last = kTextColumns - 1);
  void draw_too_small(int rows, int columns);
  bool notices_changed(int64_t now) const;
  void toggle_past_traffic();
  void close_past_traffic();
  bool view_changed() const;
  void draw_view();
  void draw_notices(int64_t now, int rows, int columns, bool all, const CellGrid& grid);
  bool tuning_due(int64_t now) const;
  void draw_tuning(int64_t now, int rows, int columns, bool all);
  void read_curses_keys();
  void read_curses_sequence();
  void take_curses_key(int result, wint_t c);
  void drop_sequence(const uint8_t* bytes, int n);
  void read_plain_keys();
  void decode_plain_input(bool all_read);
  void push(KeyPress key);
  void push_character(char32_t c);
  void emit(const char* text, size_t length);
  void emit_glyph(char32_t glyph);
  void flush_plain();
  void set_raw_input(bool raw);

  bool ascii_only_ = false;  // the locale is not UTF-8: ASCII stand-ins (charset.h)

  // Before the claim.
  int in_fd_ = 0;
  int out_fd_ = 1;
  bool have_termios_ = false;
  termios original_{};
  bool input_ended_ = false;
  uint8_t input_[kInputSize];
  int input_length_ = 0;
  enum class PlainState : uint8_t { kText, kTrailByte, kEscape, kSequence } plain_state_ = PlainState::kText;
  uint8_t plain_lead_ = 0;
  bool carriage_return_ = false;
  std::string plain_buffer_;

  // After it.
  screen* curses_ = nullptr;
  FILE* tty_ = nullptr;
  int curses_fd_ = -1;
  int curses_out_fd_ = -1;
  Capabilities caps_;
  std::unique_ptr<Renderer> renderer_;  // sized to the terminal; none while too small
  bool claim_failed_ = false;
  bool colours_ = false;
  int shift_f1_ = 13;  // the curses function-key number of SHIFT+F1
  bool resized_ = false;
  bool too_small_ = false;
  int small_rows_ = 0, small_columns_ = 0;
  bool shadow_valid_ = false;
  // What was last drawn, when shadow_valid_: each row's change count and
  // the cursor.
  struct Shadow {
    uint32_t row_changes[kTextRows];
    int cursor_row, cursor_column;
    bool cursor_visible;
  } shadow_{};
  bool drawn_once_ = false;
  int64_t last_draw_ = 0;
  bool pending_ = false;
  uint64_t notices_drawn_ = 0;     // Notices::changes() as last drawn
  uint64_t overlay_serial_ = 0;    // the notice shown over row 25
  uint32_t overlay_repeats_ = 0;
  int64_t overlay_until_ = 0;      // while it is shown; 0: row 25 is the program's

  HostKeys host_keys_;
  static constexpr int kViewTop = 1;  // the traffic window's first row; the view's status on the ruler's
  const PastTraffic* traffic_ = nullptr;
  std::unique_ptr<TrafficView> view_;
  struct ViewDrawn {
    bool open;
    uint64_t changes, traffic;
  } view_drawn_{};
  void tune(TuningAction action);

  TuningView* tuning_ = nullptr;
  TuningControl* tuning_control_ = nullptr;
  TuningRows tuning_rows_;
  uint64_t tuning_drawn_ = 0;  // TuningView::changes as last drawn
  int64_t tuning_last_ = 0;
  int tuning_shown_ = 0;       // the rows it has now
  bool tuning_no_room_told_ = false;

  KeyPress queue_[kQueueSize];
  int queue_head_ = 0, queue_count_ = 0;
};

}  // namespace host
