// The terminal claimed: curses set up, the text screen and the notice rows
// drawn through the renderer.
#include "platform/host/terminal.h"

#include <langinfo.h>
#include <unistd.h>

// Takes the terminal over from the shell and then paints the text screen, the past-traffic view,
// the tuning band and the notices as single frames. update() is the entry: it claims once, decides
// whether something changed and whether the frame interval has passed, then calls draw(). The
// parts put cells into the shared renderer in a fixed order, later ones over earlier ones, and one
// write sends the result. The shadow of row change counts and the cursor tells what is already on
// the terminal; clearing shadow_valid_ forces every row not covered to be set again.
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/host/notices.h"
#include "platform/host/renderer.h"
#include "platform/host/terminal_parts.h"
#include "platform/host/terminfo.h"
#include "platform/charset/charset.h"

namespace host {

namespace {

constexpr Style kReversed{.colour = 7, .reverse = true};

}  // namespace

// ---- the claim and drawing -------------------------------------------------

bool Terminal::claim() {
  // Text still buffered, and a CR held back to see whether LF follows, must reach the shell's
  // screen before curses takes it, because plain_output() ignores everything after the claim.
  flush_plain();
  if (carriage_return_) {
    emit("\r", 1);
    carriage_return_ = false;
    flush_plain();
  }
  // wcwidth() and ncurses' wide characters follow LC_CTYPE, so the user's locale is tried first
  // and C.UTF-8 only if that is not UTF-8.
  if (!utf8_locale()) setlocale(LC_CTYPE, "");
  if (!utf8_locale()) setlocale(LC_CTYPE, "C.UTF-8");

  // ncurses keeps the modes it finds as the ones to leave behind.
  set_raw_input(false);
  FILE* output = stdout;
  FILE* input = stdin;
  // With either end redirected, both directions go through /dev/tty. If it cannot be opened, raw
  // input is switched back on so that plain key reading continues.
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    tty_ = fopen("/dev/tty", "r+");
    if (tty_ == nullptr) {
      set_raw_input(true);
      return false;
    }
    output = input = tty_;
  }
  fflush(stdout);
  // The modes a fault must put back: the shell's, as they are now.
  termios shell_modes{};
  // Read after raw mode is undone and before newterm() changes anything; at any other point a
  // crash would put back the wrong modes.
  const bool have_shell_modes = tcgetattr(fileno(input), &shell_modes) == 0;
  curses_ = newterm(nullptr, output, input);
  if (curses_ == nullptr) {
    if (tty_ != nullptr) fclose(tty_);
    tty_ = nullptr;
    set_raw_input(true);
    return false;
  }
  set_term(curses_);
  curses_fd_ = fileno(input);
  // raw() lets Ctrl-C arrive as a byte instead of a signal, nonl() keeps Return as 0Dh, keypad()
  // turns known sequences into key codes, and nodelay() makes get_wch() return ERR when no key
  // waits, which ends the loop in read_curses_keys().
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(25);
  colours_ = !no_color() && has_colors() && start_color() == OK;
  if (colours_) {
    for (short colour = 0; colour < 8; ++colour) init_pair(static_cast<short>(colour + 1), colour, COLOR_BLACK);
  }
  caps_ = terminfo_capabilities(colours_);
  caps_.ascii = ascii_only_;
  curses_out_fd_ = fileno(output);
  // ncurses clears the screen and sets its modes at its first refresh; after
  // it the renderer alone writes, so ncurses' picture never changes again.
  refresh();
  // tigetstr() gives null for an absent capability and -1 for a name that is not a string, so both
  // are ruled out before strstr(). A terminal without kf13 keeps 13; only a kf13 lacking ";2"
  // selects 11.
  const char* kf13 = tigetstr("kf13");
  shift_f1_ = (kf13 != nullptr && kf13 != reinterpret_cast<const char*>(-1) && strstr(kf13, ";2") == nullptr) ? 11 : 13;

  // When tcgetattr() failed, shell_modes holds only zeros, so -1 is passed in place of the
  // descriptor.
  arm_screen_restore(fileno(output), have_shell_modes ? curses_fd_ : -1, shell_modes);

  shadow_valid_ = false;
  return true;
}

// Before the claim each call only flushes plain text. A failed claim is remembered and not tried
// again.
void Terminal::update(int64_t now, const CellGrid& grid) {
  if (curses_ == nullptr) {
    flush_plain();
    if (!grid.claimed || claim_failed_) return;
    if (!claim()) {
      claim_failed_ = true;
      return;
    }
  }
  // resized_ is set when KEY_RESIZE is read, so the keys must go on being polled for the screen to
  // return.
  if (too_small_ && !resized_) return;  // nothing to show until it grows
  bool changed = !shadow_valid_ || resized_ || shadow_.cursor_row != grid.cursor_row ||
                 shadow_.cursor_column != grid.cursor_column || shadow_.cursor_visible != grid.cursor_visible ||
                 notices_changed(now) || view_changed() || tuning_due(now);
  for (int row = 0; row < kTextRows && !changed; ++row) changed = shadow_.row_changes[row] != grid.row_changes[row];
  if (!changed) {
    pending_ = false;
    return;
  }
  // A change that comes too soon only sets pending_; next_event() then names the moment to call
  // again. With the last frame at 100 ms, a change at 103 ms waits until 108 ms. drawn_once_ keeps
  // the first frame from being measured against a last_draw_ of 0.
  if (drawn_once_ && now - last_draw_ < kFrameInterval) {
    pending_ = true;
    return;
  }
  draw(now, grid);
  drawn_once_ = true;
  last_draw_ = now;
  pending_ = false;
}

int64_t Terminal::next_event(int64_t now) const {
  if (resized_) return now;  // a resize read with the keys is drawn at once
  int64_t frame = pending_ ? last_draw_ + kFrameInterval : kNever;
  // New tuning data must meet both limits, so the later one counts: last frame at 95 ms and last
  // tuning draw at 0 ms give max(103, 100) = 103 ms. With no rows shown it causes no wake-up.
  if (tuning_ != nullptr && tuning_->changes != tuning_drawn_ && tuning_shown_ > 0)
    frame = std::min(frame, std::max(last_draw_ + kFrameInterval, tuning_last_ + kTuningInterval));
  return overlay_until_ != 0 && overlay_until_ < frame ? overlay_until_ : frame;
}

// ---- the view of past traffic ----------------------------------------------

void Terminal::set_past_traffic(const PastTraffic* traffic) {
  // view_ and traffic_ are set and cleared together; view_changed() and draw_view() test only
  // view_ before using traffic_. The caller keeps the traffic object alive while it is set here.
  view_.reset(traffic ? new TrafficView(*traffic) : nullptr);
  traffic_ = traffic;
}

void Terminal::toggle_past_traffic() {
  if (!view_ || curses_ == nullptr) {
    post_notice("no past traffic to show here");
    return;
  }
  if (view_->open()) {
    close_past_traffic();
  } else {
    view_->show();
  }
}

void Terminal::close_past_traffic() {
  if (view_) view_->close();
  shadow_valid_ = false;  // the program's rows come back whole
}

bool Terminal::view_changed() const {
  if (!view_) return false;
  if (view_->open() != view_drawn_.open) return true;
  return view_->open() && (view_->changes() != view_drawn_.changes || traffic_->changes() != view_drawn_.traffic);
}

void Terminal::draw_view() {
  // Recorded for a closed view too, otherwise view_changed() would report the closing again on
  // every update.
  view_drawn_ = {view_->open(), view_->changes(), traffic_->changes()};
  if (!view_->open()) return;
  for (int i = 0; i < TrafficView::kRows; ++i) {
    bool match = false;
    const std::string text = view_->row(i, &match);
    put_host_row(*renderer_, kViewTop + i, text, match ? kReversed : Style{}, kTextColumns);
  }
  put_host_row(*renderer_, kViewTop + TrafficView::kRows, view_->status(), kReversed, kTextColumns);
}

bool Terminal::notices_changed(int64_t now) const {
  const Notices* notices = Notices::current();
  if (notices != nullptr && notices->changes() != notices_drawn_) return true;
  return overlay_until_ != 0 && now >= overlay_until_;
}

void Terminal::draw_notices(int64_t now, int rows, int columns, bool all, const CellGrid& grid) {
  const Notices* notices = Notices::current();
  if (notices == nullptr) return;
  const bool fresh = notices->changes() != notices_drawn_;
  notices_drawn_ = notices->changes();
  const Notice* latest = notices->latest();
  // With exactly 25 rows there is no status line, and this branch only starts, ends or repaints
  // the notice over the last row.
  if (rows == kTextRows) {
    // Over row 25 for a while; each new notice (or repeat) shows anew.
    if (fresh && latest != nullptr && (latest->serial != overlay_serial_ || latest->repeats != overlay_repeats_)) {
      overlay_serial_ = latest->serial;
      overlay_repeats_ = latest->repeats;
      overlay_until_ = now + kNoticeShown;
      all = true;
    }
    if (overlay_until_ != 0 && now >= overlay_until_) {
      overlay_until_ = 0;
      // draw() skipped this row while it was covered but recorded its change count, so the row
      // must be set whole here; no later comparison would bring it back.
      set_row(grid, kTextRows - 1);
    } else if (overlay_until_ != 0 && all && latest != nullptr) {
      put_host_row(*renderer_, kTextRows - 1, Notices::format(*latest), kReversed);
    }
    return;
  }
  overlay_until_ = 0;
  if (!fresh && !all) return;
  std::string status = "TEKBEN";
  for (StatusItem item : {StatusItem::kLine, StatusItem::kLog}) {
    if (!notices->status(item).empty()) status += " | " + notices->status(item);
  }
  // The rig, the count and the leave key at the right end.
  std::string tail;
  for (StatusItem item : {StatusItem::kRig, StatusItem::kQsos}) {
    if (!notices->status(item).empty()) tail += (tail.empty() ? "" : " | ") + notices->status(item);
  }
  // Counts characters, not bytes, by leaving out UTF-8 continuation bytes: C3 A9 counts as one.
  auto width = [](const std::string& text) {
    int used = 0;
    for (char c : text) used += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
    return used;
  };
  // The rows for the list under the status line and the tuning rows.
  const int below = rows - kTextRows - 1 - tuning_shown_;
  if (below == 0 && latest != nullptr) {
    const std::string notice = " | " + Notices::format(*latest);
    // Short of room, the notice goes before the standing facts.
    if (!tail.empty() && width(status + notice + tail) + 1 > columns) status = "TEKBEN";
    status += notice;
  }
  const std::string leave = std::string(kLeaveKeyName) + " quits";
  const int tail_width = width(tail);
  if (!tail.empty() && width(status) + tail_width + 1 > columns)
    status.resize(static_cast<size_t>(std::max(0, columns - tail_width - 1)));
  // The leave key is added only if three columns remain after it and its separator. At 80 columns,
  // a status of 30, a tail of 20 and a key text of 14 leave 80 - 30 - 20 - 3 - 14 = 13, so it
  // fits; the padding below is then 80 - 30 - 37 = 13 spaces.
  if (columns - width(status) - tail_width - (tail.empty() ? 0 : 3) - static_cast<int>(leave.size()) >= 3)
    tail += (tail.empty() ? "" : " | ") + leave;
  if (!tail.empty())
    status += std::string(static_cast<size_t>(std::max(1, columns - width(status) - width(tail))), ' ') + tail;
  put_host_row(*renderer_, kTextRows, status, kReversed);
  if (below <= 0) return;
  // The newest at the bottom; one the list had no room for comes last.
  const std::vector<Notice>& kept = notices->kept();
  std::vector<const Notice*> shown;
  for (const Notice& n : kept) shown.push_back(&n);
  if (latest != nullptr && (kept.empty() || kept.back().serial != latest->serial)) shown.push_back(latest);
  // Skips the oldest when the list is too long: 5 notices in 3 rows start at index 2. Rows past
  // the end of a short list get empty text, which wipes what stood there.
  const size_t first = shown.size() > static_cast<size_t>(below) ? shown.size() - below : 0;
  for (int i = 0; i < below; ++i) {
    const size_t at = first + static_cast<size_t>(i);
    put_host_row(*renderer_, kTextRows + 1 + tuning_shown_ + i, at < shown.size() ? Notices::format(*shown[at]) : std::string(),
                 Style{});
  }
}

bool Terminal::tuning_due(int64_t now) const {
  return tuning_ != nullptr && tuning_->changes != tuning_drawn_ && now - tuning_last_ >= kTuningInterval;
}

void Terminal::draw_tuning(int64_t now, int rows, int columns, bool all) {
  if (tuning_ == nullptr) return;
  // Under the status line, leaving the notices a row.
  const int room = std::min(rows - kTextRows - 2, TuningRows::kMaxWaterfall + 2);
  if (room < TuningRows::kMinRows) {
    tuning_shown_ = 0;
    // Marking the data as drawn stops tuning_due() from asking for a frame at each change that
    // cannot be shown. The notice is posted once per Terminal.
    tuning_drawn_ = tuning_->changes;
    if (!tuning_no_room_told_)
      post_notice("no room for the tuning rows: they need a terminal of " +
                  std::to_string(kTextRows + 2 + TuningRows::kMinRows) + " rows or more");
    tuning_no_room_told_ = true;
    return;
  }
  const bool moved = tuning_->changes != tuning_drawn_;
  if (!moved && !all && room == tuning_shown_) return;
  // The interval is tested again because a frame may have been started by something else, such as
  // a moved cursor.
  if (moved && !all && room == tuning_shown_ && now - tuning_last_ < kTuningInterval) return;
  tuning_shown_ = room;
  tuning_drawn_ = tuning_->changes;
  tuning_last_ = now;
  tuning_rows_.take(*tuning_, columns);
  // Blocks where the terminal shows them one column wide, else ASCII.
  const bool blocks = !ascii_only_ && blocks_shown();
  const auto cells = tuning_rows_.draw(room, columns, {colours_, blocks});
  for (int r = 0; r < room; ++r)
    for (int c = 0; c < columns; ++c)
      renderer_->set_cell(kTextRows + 1 + r, c, cells[r][c].glyph, 1, cells[r][c].style);
}

void Terminal::draw(int64_t now, const CellGrid& grid) {
  int rows, columns;
  getmaxyx(stdscr, rows, columns);
  if (resized_) {
    resized_ = false;
    shadow_valid_ = false;
    renderer_.reset();
  }
  if (rows < kTextRows || columns < kTextColumns) {
    if (!too_small_ || rows != small_rows_ || columns != small_columns_) draw_too_small(rows, columns);
    return;
  }
  // A new renderer knows nothing of the terminal's contents, so each part must paint itself in
  // full.
  const bool all = too_small_ || !renderer_;
  if (all) {
    too_small_ = false;
    shadow_valid_ = false;
    renderer_ = std::make_unique<Renderer>(rows, columns, caps_);
  }
  const bool viewing = view_ && view_->open();
  for (int row = 0; row < kTextRows; ++row) {
    if (row == kTextRows - 1 && overlay_until_ != 0) continue;  // under a notice: drawn when it goes
    if (viewing && row >= kViewTop && row <= kViewTop + TrafficView::kRows) continue;  // under the view
    if (shadow_valid_ && shadow_.row_changes[row] == grid.row_changes[row]) continue;
    // Drawn as it was just before its latest change: only what that change set.
    if (shadow_valid_ && shadow_.row_changes[row] + 1 == grid.row_changes[row])
      set_row(grid, row, grid.changed_first[row], grid.changed_last[row]);
    else
      set_row(grid, row);
  }
  // Counts are copied even for rows skipped above. Covered rows therefore rely on draw_notices()
  // or close_past_traffic() to bring them back.
  std::copy(std::begin(grid.row_changes), std::end(grid.row_changes), shadow_.row_changes);
  shadow_.cursor_row = grid.cursor_row;
  shadow_.cursor_column = grid.cursor_column;
  shadow_.cursor_visible = grid.cursor_visible;
  shadow_valid_ = true;
  if (view_ && (all || view_changed())) draw_view();
  const int tuning_before = tuning_shown_;
  draw_tuning(now, rows, columns, all);
  // A tuning band attached between frames takes rows from the notice list without a new renderer,
  // so a changed height also forces the notices to be laid out again.
  draw_notices(now, rows, columns, all || tuning_shown_ != tuning_before, grid);
  renderer_->set_cursor(grid.cursor_row, grid.cursor_column, grid.cursor_visible && !viewing);
  write_all(curses_out_fd_, renderer_->frame());
}

void Terminal::set_row(const CellGrid& grid, int row, int first, int last) {
  // What a cell shows: its glyph and style, or a plain blank where secret.
  auto look = [&](const GridCell& cell, char32_t* glyph) {
    if (!cell.visible) {
      *glyph = U' ';
      return Style{};
    }
    *glyph = cell.glyph;
    Style style = cell.style;
    if (!colours_) style.colour = 7;
    return style;
  };
  for (int column = first; column <= last; ++column) {
    const GridCell& cell = grid.at(row, column);
    char32_t glyph;
    const Style style = look(cell, &glyph);
    // wcwidth() gives -1 for unprintable and 0 for combining characters. Whatever does not fit its
    // cells becomes the replacement character, so the columns after it stay aligned.
    const int width = glyph >= U' ' && glyph < 0x7F ? 1 : wcwidth(static_cast<wchar_t>(glyph));
    // A double-width cell in the last column has no partner and is treated as a single one.
    const bool two_cells = cell.width == 2 && column + 1 < kTextColumns;
    if (!two_cells) {
      renderer_->set_cell(row, column, width == 1 ? glyph : charset::kReplacement, 1, style);
      continue;
    }
    ++column;
    if (width == 2) {
      renderer_->set_cell(row, column - 1, glyph, 2, style);
      // Width 0 marks the cell as the second half of the glyph before it.
      renderer_->set_cell(row, column, U' ', 0, style);
      continue;
    }
    // The terminal shows it one column wide: the second cell gets a filler.
    renderer_->set_cell(row, column - 1, width == 1 ? glyph : charset::kReplacement, 1, style);
    const GridCell& right = grid.at(row, column);
    char32_t unused;
    const Style right_style = look(right, &unused);
    renderer_->set_cell(row, column, cell.visible && right.visible ? charset::second_cell_filler(glyph) : U' ', 1,
                        right_style);
  }
}

void Terminal::draw_too_small(int rows, int columns) {
  too_small_ = true;
  small_rows_ = rows;
  small_columns_ = columns;
  shadow_valid_ = false;
  renderer_.reset();  // the picture is gone: the next one starts afresh
  char lines[2][96];
  snprintf(lines[0], sizeof lines[0], "This screen needs a terminal of %d x %d.", kTextColumns, kTextRows);
  snprintf(lines[1], sizeof lines[1], "This one is %d x %d: please make it larger.", columns, rows);
  std::string out = caps_.sgr0 + caps_.clear + caps_.civis;
  for (int i = 0; i < 2; ++i) {
    const int length = static_cast<int>(strlen(lines[i]));
    // Centres each line: on 60 x 20 the second text is 43 long and starts at column (60 - 43) / 2
    // = 8, row 10. Longer text starts at column 0 and is cut to the width.
    const int column = length < columns ? (columns - length) / 2 : 0;
    if (caps_.cup) out += caps_.cup(rows / 2 - 1 + i, column);
    out.append(lines[i], static_cast<size_t>(std::min(length, columns)));
  }
  write_all(curses_out_fd_, out);
}

}  // namespace host
