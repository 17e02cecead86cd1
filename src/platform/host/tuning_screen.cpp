/*
 * Shows the tuning rows on a real terminal, pacing itself from change counters. The caller asks
 * next_event() when to come back and then calls update(), which checks the interval and the
 * terminal's size before it draws. Each draw first notes the view's and the notices' counters, so
 * nothing more is due until one of them differs again. The renderer lives only while the size
 * fits: a resize drops it, and the next frame that has room makes a new one of the new size.
 */
#include "platform/host/tuning_screen.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>  // after the rest: its macros (columns, lines) clash

#include <algorithm>
#include <clocale>
#include <cstring>

#include "platform/host/notices.h"
#include "platform/host/signals.h"
#include "platform/host/terminal_parts.h"
#include "platform/host/terminfo.h"

namespace host {
namespace {

constexpr Style kTitle{.colour = 7, .reverse = true};

}  // namespace

std::unique_ptr<TuningScreen> TuningScreen::open(TuningView& view, const std::string& title, std::string* why) {
  if (!isatty(STDOUT_FILENO)) {
    *why = "standard output is not a terminal";
    return nullptr;
  }
  const char* term = getenv("TERM");
  // Given a place for its error code, setupterm() returns ERR; with a null pointer it would print
  // a message and exit the program.
  int error = 0;
  if (term == nullptr || !*term || setupterm(term, STDOUT_FILENO, &error) != OK) {
    *why = term == nullptr || !*term ? "TERM is not set"
                                     : "the terminal type \"" + std::string(term) + "\" (TERM) is not in the terminfo database";
    return nullptr;
  }
  // tigetstr() answers null for a capability the entry lacks and (char*)-1 for a name that is no
  // string capability, so both are tested.
  const char* cup = tigetstr("cup");
  if (cup == nullptr || cup == reinterpret_cast<char*>(-1)) {
    *why = "the terminal type \"" + std::string(term) + "\" (TERM) cannot move the cursor";
    return nullptr;
  }
  setlocale(LC_CTYPE, "");  // the looks and the title's characters follow the locale
  const bool colours = !no_color() && tigetnum("colors") >= 8;
  Capabilities caps = terminfo_capabilities(colours);
  caps.ascii = !utf8_locale();
  // Zeroed because a failed ioctl leaves it alone: 0 x 0 then counts as too small until update()
  // reads a real size.
  winsize size{};
  ioctl(STDOUT_FILENO, TIOCGWINSZ, &size);
  auto screen = std::make_unique<TuningScreen>(STDOUT_FILENO, std::move(caps), TuningRows::Look{colours, blocks_shown()},
                                               size.ws_row, size.ws_col, view, title);
  // A crash leaves the alternate screen too.
  arm_screen_restore(STDOUT_FILENO, -1, termios{});
  add_crash_action(restore_after_crash);
  // Set here and not in the constructor, so the destructor disarms only what open() armed; a
  // screen built directly on a descriptor has no crash action to remove.
  screen->crash_armed_ = true;
  return screen;
}

TuningScreen::TuningScreen(int fd, Capabilities caps, TuningRows::Look look, int height, int width, TuningView& view,
                           std::string title)
    : fd_(fd),
      caps_(std::move(caps)),
      look_(look),
      rows_(height),
      columns_(width),
      view_(view),
      title_(std::move(title)) {
  write_all(fd_, caps_.smcup + caps_.civis);
}

TuningScreen::~TuningScreen() {
  if (crash_armed_) {
    disarm_restore();
    remove_crash_action(restore_after_crash);
  }
  // While the terminal is too small there is no renderer to release, so the attributes and the
  // cursor are restored by hand.
  std::string out = renderer_ ? renderer_->release() : caps_.sgr0 + caps_.cnorm;
  write_all(fd_, out + caps_.rmcup);
}

bool TuningScreen::moved() const {
  const Notices* notices = Notices::current();
  return !drawn_once_ || view_.changes != view_drawn_ || (notices != nullptr && notices->changes() != notices_drawn_);
}

int64_t TuningScreen::next_event(int64_t now) const {
  if (!moved()) return kNever;
  // With a frame drawn at 1000 ms and a change at 1030 the answer is 1100; with a change at 1250
  // it is 1250, at once.
  return drawn_once_ ? std::max(now, last_ + kInterval) : now;
}

void TuningScreen::update(int64_t now) {
  if (drawn_once_ && now - last_ < kInterval) return;
  winsize size{};
  // A failed call or a report of zero rows keeps the old size.
  const bool resized =
      ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && (size.ws_row != rows_ || size.ws_col != columns_);
  if (resized) {
    rows_ = size.ws_row;
    columns_ = size.ws_col;
    renderer_.reset();
  }
  if (!moved() && !resized) return;
  drawn_once_ = true;
  last_ = now;
  draw();
}

void TuningScreen::draw() {
  view_drawn_ = view_.changes;
  const Notices* notices = Notices::current();
  if (notices != nullptr) notices_drawn_ = notices->changes();
  // The title, at least the rows' least, and the message row.
  const int room = std::min(rows_ - 2, TuningRows::kMaxWaterfall + 2);
  // With 24 rows, room is min(22, 10) = 10: the title on row 0, tuning rows on 1 to 10, blanks on
  // 11 to 22 and the notice on 23. Five rows give the least room, 3.
  if (room < TuningRows::kMinRows || columns_ < kMinColumns) {
    tuning_rows_.take(view_, std::max(columns_, 1));  // the frames do not pile up meanwhile
    if (rows_ == small_rows_ && columns_ == small_columns_) return;
    small_rows_ = rows_;
    small_columns_ = columns_;
    renderer_.reset();
    const std::string text = "this terminal is " + std::to_string(columns_) + " x " + std::to_string(rows_) +
                             ": the monitor needs " + std::to_string(kMinColumns) + " x " +
                             std::to_string(TuningRows::kMinRows + 2);
    std::string out = caps_.sgr0 + caps_.clear;
    if (caps_.cup) out += caps_.cup(0, 0);
    out += text.substr(0, static_cast<size_t>(std::max(columns_, 0)));
    write_all(fd_, out);
    return;
  }
  // Forgetting the size makes the message appear again if the terminal later shrinks back to it.
  small_rows_ = small_columns_ = -1;
  if (!renderer_) renderer_ = std::make_unique<Renderer>(rows_, columns_, caps_);
  put_host_row(*renderer_, 0, title_, kTitle);
  tuning_rows_.take(view_, columns_);
  const auto cells = tuning_rows_.draw(room, columns_, look_);
  for (int r = 0; r < room; ++r)
    for (int c = 0; c < columns_; ++c) renderer_->set_cell(1 + r, c, cells[r][c].glyph, 1, cells[r][c].style);
  for (int r = 1 + room; r < rows_ - 1; ++r) put_host_row(*renderer_, r, std::string(), Style{});
  const Notice* latest = notices != nullptr ? notices->latest() : nullptr;
  put_host_row(*renderer_, rows_ - 1, latest != nullptr ? Notices::format(*latest) : std::string(), Style{});
  renderer_->set_cursor(rows_ - 1, 0, false);
  write_all(fd_, renderer_->frame());
}

}  // namespace host
