#include "platform/host/terminal.h"

#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <cwchar>

#include "platform/host/key_sequences.h"
#include "platform/host/notices.h"
#include "platform/host/renderer.h"
#include "platform/host/signals.h"
#include "platform/pc98/charset.h"
#include "platform/pc98/screen_snapshot.h"
#include "platform/pc98/text_screen.h"

namespace host {
namespace {

// What the crash action needs, kept where it can reach it without
// allocating: the text that leaves ncurses' modes and the termios modes to
// put back.
struct FaultRestore {
  volatile sig_atomic_t armed = 0;
  int output_fd = -1;
  char text[256] = {};
  size_t length = 0;
  int termios_fd = -1;
  termios modes{};
};
FaultRestore g_fault;

void restore_after_crash() {
  if (!g_fault.armed) return;
  g_fault.armed = 0;
  if (g_fault.output_fd >= 0 && g_fault.length > 0) {
    [[maybe_unused]] ssize_t n = write(g_fault.output_fd, g_fault.text, g_fault.length);
  }
  if (g_fault.termios_fd >= 0) tcsetattr(g_fault.termios_fd, TCSANOW, &g_fault.modes);
}

void append_fault_text(const char* value) {
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return;
  const size_t n = strlen(value);
  if (g_fault.length + n > sizeof g_fault.text) return;
  memcpy(g_fault.text + g_fault.length, value, n);
  g_fault.length += n;
}

bool utf8_locale() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (strcmp(codeset, "UTF-8") == 0 || strcmp(codeset, "utf8") == 0);
}

// Box drawing U+2500..U+254B: what continues a line piece into the second
// cell of a two-cell character.  L light line, H heavy line, S the piece
// itself (dashes), n nothing (no arm to the right).
constexpr char kRightArm[] =
    "LHnnSSnnSSnn" "LHLH" "nnnn" "LHLH" "nnnn" "LHLLLHHH" "nnnnnnnn"
    "LLHHLLHH" "LLHHLLHH" "LLHHLLLL" "HLHHHLHH";
static_assert(sizeof kRightArm - 1 == 0x4C);

char32_t second_cell_filler(char32_t glyph) {
  if (glyph < 0x2500 || glyph > 0x254B) return U' ';
  switch (kRightArm[glyph - 0x2500]) {
    case 'L': return 0x2500;
    case 'H': return 0x2501;
    case 'S': return glyph;
    default: return U' ';
  }
}

std::string capability(const char* name) {
  const char* value = tigetstr(name);
  return value == nullptr || value == reinterpret_cast<const char*>(-1) ? std::string() : std::string(value);
}

// The renderer's sequences from the terminal's terminfo entry.
Capabilities terminfo_capabilities(bool colours) {
  Capabilities caps;
  auto two = [](const std::string& pattern) -> std::function<std::string(int, int)> {
    if (pattern.empty()) return {};
    return [pattern](int a, int b) {
      const char* text = tiparm(pattern.c_str(), a, b);
      return text ? std::string(text) : std::string();
    };
  };
  auto one = [](const std::string& pattern) -> std::function<std::string(int)> {
    if (pattern.empty()) return {};
    return [pattern](int a) {
      const char* text = tiparm(pattern.c_str(), a);
      return text ? std::string(text) : std::string();
    };
  };
  caps.cup = two(capability("cup"));
  caps.csr = two(capability("csr"));
  if (colours) {
    caps.setaf = one(capability("setaf"));
    caps.op = capability("op");
  }
  caps.ind = capability("ind");
  caps.sgr0 = capability("sgr0");
  caps.rev = capability("rev");
  caps.blink = capability("blink");
  caps.smul = capability("smul");
  caps.civis = capability("civis");
  caps.cnorm = capability("cnorm");
  caps.cub1 = capability("cub1");
  caps.cr = capability("cr");
  caps.el = capability("el");
  caps.clear = capability("clear");
  caps.sc = capability("sc");
  caps.rc = capability("rc");
  caps.last_cell_safe = tigetflag("am") <= 0 || tigetflag("xenl") > 0;
  return caps;
}

void write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a terminal that went away: nothing more to show
    done += static_cast<size_t>(n);
  }
}

constexpr uint8_t kEsc = 0x1B;

constexpr Style kReversed{.colour = 7, .reverse = true};

// One host row: UTF-8 text, cut or padded with blanks to the width.
void put_host_row(Renderer& renderer, int row, const std::string& text, Style style) {
  std::mbstate_t state{};
  const char* p = text.data();
  const char* end = p + text.size();
  int used = 0;
  while (p < end) {
    wchar_t c;
    const size_t n = std::mbrtowc(&c, p, static_cast<size_t>(end - p), &state);
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
      c = L'?';
      state = {};
      p += 1;
    } else {
      p += n == 0 ? 1 : n;
    }
    const int width = wcwidth(c);
    if (width < 1) continue;
    if (used + width > renderer.columns()) break;
    renderer.set_cell(row, used, static_cast<char32_t>(c), width, style);
    if (width == 2) renderer.set_cell(row, used + 1, U' ', 0, style);
    used += width;
  }
  for (; used < renderer.columns(); ++used) renderer.set_cell(row, used, U' ', 1, style);
}

}  // namespace

Terminal::Terminal() {
  if (isatty(in_fd_) && tcgetattr(in_fd_, &original_) == 0) {
    have_termios_ = true;
    set_raw_input(true);
    g_fault.termios_fd = in_fd_;
    g_fault.modes = original_;
    g_fault.output_fd = -1;
    g_fault.length = 0;
    g_fault.armed = 1;
  }
  install_signal_handlers();
  add_crash_action(restore_after_crash);
}

Terminal::~Terminal() {
  flush_plain();
  g_fault.armed = 0;
  if (curses_ != nullptr) {
    // ncurses does not know what the renderer left: a scroll region, a
    // style, a hidden cursor.
    write_all(curses_out_fd_, renderer_ ? renderer_->release() : caps_.sgr0 + caps_.cnorm);
    endwin();
    delscreen(curses_);
    curses_ = nullptr;
  }
  if (tty_ != nullptr) fclose(tty_);
  if (have_termios_) tcsetattr(in_fd_, TCSADRAIN, &original_);
  remove_crash_action(restore_after_crash);
}

void Terminal::set_raw_input(bool raw) {
  if (!have_termios_) return;
  termios modes = original_;
  if (raw) {
    // Input only: output processing stays, so plain text keeps its newlines.
    modes.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    modes.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
  }
  tcsetattr(in_fd_, TCSADRAIN, &modes);
}

// ---- plain output --------------------------------------------------------

void Terminal::emit(const char* text, size_t length) {
  plain_buffer_.append(text, length);
  if (plain_buffer_.size() >= 512) flush_plain();
}

void Terminal::flush_plain() {
  size_t done = 0;
  while (done < plain_buffer_.size()) {
    const ssize_t n = write(out_fd_, plain_buffer_.data() + done, plain_buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a closed or full output loses the text, as DOS would
    done += static_cast<size_t>(n);
  }
  plain_buffer_.clear();
}

void Terminal::plain_output(uint8_t byte) {
  if (curses_ != nullptr) return;  // the screen shows it now
  std::string glyph;
  switch (plain_state_) {
    case PlainState::kEscape:
      plain_state_ = byte == '[' ? PlainState::kSequence : byte == kEsc ? PlainState::kEscape : PlainState::kText;
      return;
    case PlainState::kSequence:
      if (byte == kEsc) {
        plain_state_ = PlainState::kEscape;
      } else if (byte < '0' || byte > '?') {
        plain_state_ = PlainState::kText;  // the final byte, or a stray one
      }
      return;
    case PlainState::kTrailByte:
      plain_state_ = PlainState::kText;
      if (pc98::sjis_trail(byte)) {
        pc98::append_utf8(glyph, pc98::sjis_glyph(plain_lead_, byte));
        emit(glyph.data(), glyph.size());
        return;
      }
      pc98::append_utf8(glyph, pc98::ank_glyph(plain_lead_));
      emit(glyph.data(), glyph.size());
      glyph.clear();
      break;
    case PlainState::kText:
      break;
  }
  if (carriage_return_) {
    carriage_return_ = false;
    if (byte == 0x0A) {
      emit("\n", 1);
      flush_plain();
      return;
    }
    emit("\r", 1);
  }
  if (byte == kEsc) {
    plain_state_ = PlainState::kEscape;
  } else if (byte == 0x0D) {
    carriage_return_ = true;
  } else if (byte == 0x0A) {
    emit("\n", 1);
    flush_plain();
  } else if (byte == 0x07 || byte == 0x08 || byte == 0x09) {
    const char c = static_cast<char>(byte);
    emit(&c, 1);
  } else if (byte < 0x20) {
    // other control codes have no place in plain text
  } else if (pc98::sjis_lead(byte)) {
    plain_lead_ = byte;
    plain_state_ = PlainState::kTrailByte;
  } else {
    pc98::append_utf8(glyph, pc98::ank_glyph(byte));
    emit(glyph.data(), glyph.size());
  }
}

// ---- the claim and drawing -------------------------------------------------

bool Terminal::claim() {
  flush_plain();
  if (carriage_return_) {
    emit("\r", 1);
    carriage_return_ = false;
    flush_plain();
  }
  if (!utf8_locale()) setlocale(LC_CTYPE, "");
  if (!utf8_locale()) setlocale(LC_CTYPE, "C.UTF-8");

  // ncurses keeps the modes it finds as the ones to leave behind.
  set_raw_input(false);
  FILE* output = stdout;
  FILE* input = stdin;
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
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(25);
  colours_ = has_colors() && start_color() == OK;
  if (colours_) {
    for (short colour = 0; colour < 8; ++colour) init_pair(static_cast<short>(colour + 1), colour, COLOR_BLACK);
  }
  caps_ = terminfo_capabilities(colours_);
  curses_out_fd_ = fileno(output);
  // ncurses clears the screen and sets its modes at its first refresh; after
  // it the renderer alone writes, so ncurses' picture never changes again.
  refresh();
  const char* kf13 = tigetstr("kf13");
  shift_f1_ = (kf13 != nullptr && kf13 != reinterpret_cast<const char*>(-1) && strstr(kf13, ";2") == nullptr) ? 11 : 13;

  g_fault.armed = 0;
  g_fault.output_fd = fileno(output);
  g_fault.length = 0;
  append_fault_text(tigetstr("sgr0"));
  append_fault_text(tigetstr("cnorm"));
  const char* csr = tigetstr("csr");
  if (csr != nullptr && csr != reinterpret_cast<const char*>(-1)) append_fault_text(tiparm(csr, 0, LINES - 1));
  append_fault_text(tigetstr("rmkx"));
  append_fault_text(tigetstr("rmcup"));
  g_fault.termios_fd = have_shell_modes ? curses_fd_ : -1;
  g_fault.modes = shell_modes;
  g_fault.armed = 1;

  shadow_valid_ = false;
  return true;
}

void Terminal::update(int64_t now, const pc98::TextScreen& screen) {
  if (curses_ == nullptr) {
    flush_plain();
    if (!screen.claimed || claim_failed_) return;
    if (!claim()) {
      claim_failed_ = true;
      return;
    }
  }
  if (too_small_ && !resized_) return;  // nothing to show until it grows
  const bool changed = !shadow_valid_ || resized_ || memcmp(shadow_vram_, screen.vram, sizeof shadow_vram_) != 0 ||
                       memcmp(shadow_attributes_, screen.attributes, sizeof shadow_attributes_) != 0 ||
                       shadow_row_ != screen.cursor_row || shadow_column_ != screen.cursor_column ||
                       shadow_cursor_visible_ != screen.cursor_visible || notices_changed(now);
  if (!changed) {
    pending_ = false;
    return;
  }
  if (drawn_once_ && now - last_draw_ < kFrameInterval) {
    pending_ = true;
    return;
  }
  draw(now, screen);
  drawn_once_ = true;
  last_draw_ = now;
  pending_ = false;
}

int64_t Terminal::next_event(int64_t now) const {
  if (resized_) return now;  // a resize read with the keys is drawn at once
  const int64_t frame = pending_ ? last_draw_ + kFrameInterval : kNever;
  return overlay_until_ != 0 && overlay_until_ < frame ? overlay_until_ : frame;
}

bool Terminal::notices_changed(int64_t now) const {
  const Notices* notices = Notices::current();
  if (notices != nullptr && notices->changes() != notices_drawn_) return true;
  return overlay_until_ != 0 && now >= overlay_until_;
}

void Terminal::draw_notices(int64_t now, int rows, bool all, const pc98::TextScreen& screen) {
  const Notices* notices = Notices::current();
  if (notices == nullptr) return;
  const bool fresh = notices->changes() != notices_drawn_;
  notices_drawn_ = notices->changes();
  const Notice* latest = notices->latest();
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
      set_row(screen, kTextRows - 1);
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
  const int below = rows - kTextRows - 1;  // rows for the list under the status line
  if (below == 0 && latest != nullptr) status += " | " + Notices::format(*latest);
  put_host_row(*renderer_, kTextRows, status, kReversed);
  if (below <= 0) return;
  // The newest at the bottom; one the list had no room for comes last.
  const std::vector<Notice>& kept = notices->kept();
  std::vector<const Notice*> shown;
  for (const Notice& n : kept) shown.push_back(&n);
  if (latest != nullptr && (kept.empty() || kept.back().serial != latest->serial)) shown.push_back(latest);
  const size_t first = shown.size() > static_cast<size_t>(below) ? shown.size() - below : 0;
  for (int i = 0; i < below; ++i) {
    const size_t at = first + static_cast<size_t>(i);
    put_host_row(*renderer_, kTextRows + 1 + i, at < shown.size() ? Notices::format(*shown[at]) : std::string(),
                 Style{});
  }
}

void Terminal::draw(int64_t now, const pc98::TextScreen& screen) {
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
  const bool all = too_small_ || !renderer_;
  if (all) {
    too_small_ = false;
    shadow_valid_ = false;
    renderer_ = std::make_unique<Renderer>(rows, columns, caps_);
  }
  for (int row = 0; row < kTextRows; ++row) {
    if (row == kTextRows - 1 && overlay_until_ != 0) continue;  // under a notice: drawn when it goes
    if (shadow_valid_ && memcmp(shadow_vram_ + row * 2 * kTextColumns, screen.vram + row * 2 * kTextColumns,
                                2 * kTextColumns) == 0 &&
        memcmp(shadow_attributes_ + row * kTextColumns, screen.attributes + row * kTextColumns, kTextColumns) == 0) {
      continue;
    }
    set_row(screen, row);
  }
  memcpy(shadow_vram_, screen.vram, sizeof shadow_vram_);
  memcpy(shadow_attributes_, screen.attributes, sizeof shadow_attributes_);
  shadow_row_ = screen.cursor_row;
  shadow_column_ = screen.cursor_column;
  shadow_cursor_visible_ = screen.cursor_visible;
  shadow_valid_ = true;
  draw_notices(now, rows, all, screen);
  renderer_->set_cursor(screen.cursor_row, screen.cursor_column, screen.cursor_visible);
  write_all(curses_out_fd_, renderer_->frame());
}

void Terminal::set_row(const pc98::TextScreen& screen, int row) {
  auto style = [&](int column, Style* out) {
    const uint8_t a = screen.attribute(row, column);
    out->colour = colours_ ? static_cast<uint8_t>(pc98::attribute_colour(a)) : 7;
    out->reverse = a & pc98::kAttrReverse;
    out->blink = a & pc98::kAttrBlink;
    out->underline = a & pc98::kAttrUnderline;
    return (a & pc98::kAttrVisible) != 0;
  };
  for (int column = 0; column < kTextColumns; ++column) {
    Style look;
    const bool visible = style(column, &look);
    const uint8_t* cell = screen.cell(row, column);
    const uint8_t* next = column + 1 < kTextColumns ? screen.cell(row, column + 1) : nullptr;
    const bool two_cells = cell[1] != 0 && !pc98::sjis_one_cell(cell[0], cell[1]) && next != nullptr &&
                           next[0] == cell[0] && next[1] == cell[1];
    char32_t glyph = U' ';
    if (cell[1] == 0) {
      glyph = pc98::ank_glyph(cell[0]);
    } else if (pc98::sjis_one_cell(cell[0], cell[1]) || two_cells) {
      glyph = pc98::sjis_glyph(cell[0], cell[1]);
    }
    if (!visible) {
      glyph = U' ';
      look = Style{};
    }
    const int width = wcwidth(static_cast<wchar_t>(glyph));
    if (!two_cells) {
      renderer_->set_cell(row, column, width == 1 ? glyph : pc98::kReplacement, 1, look);
      continue;
    }
    ++column;
    if (width == 2) {
      renderer_->set_cell(row, column - 1, glyph, 2, look);
      renderer_->set_cell(row, column, U' ', 0, look);
      continue;
    }
    renderer_->set_cell(row, column - 1, width == 1 ? glyph : pc98::kReplacement, 1, look);
    Style right;
    const bool right_visible = style(column, &right);
    renderer_->set_cell(row, column, visible && right_visible ? second_cell_filler(glyph) : U' ', 1,
                        right_visible ? right : Style{});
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
    const int column = length < columns ? (columns - length) / 2 : 0;
    if (caps_.cup) out += caps_.cup(rows / 2 - 1 + i, column);
    out.append(lines[i], static_cast<size_t>(std::min(length, columns)));
  }
  write_all(curses_out_fd_, out);
}

// ---- keys ----------------------------------------------------------------

int Terminal::wait_fd() const {
  if (curses_ != nullptr) return curses_fd_;
  return input_ended_ ? -1 : in_fd_;
}

bool Terminal::poll(int64_t /*now*/, KeyPress* key) {
  if (queue_count_ == 0) {
    if (curses_ != nullptr) {
      read_curses_keys();
    } else {
      read_plain_keys();
    }
  }
  if (queue_count_ == 0) return false;
  *key = queue_[queue_head_];
  queue_head_ = (queue_head_ + 1) % kQueueSize;
  --queue_count_;
  return true;
}

void Terminal::push(KeyPress key) {
  if (queue_count_ == kQueueSize) return;  // typed far ahead: the newest keys are lost
  queue_[(queue_head_ + queue_count_) % kQueueSize] = key;
  ++queue_count_;
}

void Terminal::push_character(char32_t c) {
  if (c == 0x7F) c = 0x08;  // the Backspace key of most terminals
  uint8_t bytes[2];
  const int n = pc98::sjis_encode(c, bytes);
  for (int i = 0; i < n; ++i) push(KeyPress{KeyPress::kByte, bytes[i]});
}

void Terminal::read_curses_keys() {
  // Take all that ncurses holds: it may have read ahead of the descriptor.
  while (queue_count_ < kQueueSize) {
    wint_t c;
    const int result = get_wch(&c);
    if (result == ERR) break;
    if (result != KEY_CODE_YES && c == kEsc) {
      read_curses_sequence();
      continue;
    }
    take_curses_key(result, c);
  }
}

// An ESC that ncurses gave as a character: a lone ESC key, or a sequence
// that the terminal's terminfo entry does not know, which is decoded here
// or dropped -- never typed into the program.
void Terminal::read_curses_sequence() {
  // The rest of a sequence comes with it; a moment's wait covers a slow line.
  auto next = [](wint_t* c) {
    int result = get_wch(c);
    if (result == ERR) {
      timeout(kSequenceWaitMs);
      result = get_wch(c);
      nodelay(stdscr, TRUE);
    }
    return result;
  };
  wint_t c;
  int result = next(&c);
  if (result == ERR || result == KEY_CODE_YES || (c != '[' && c != 'O')) {
    push({KeyPress::kByte, kEsc});
    if (result != ERR) take_curses_key(result, c);
    return;
  }
  uint8_t bytes[24];
  int n = 0;
  bytes[n++] = static_cast<uint8_t>(c);
  for (;;) {
    const KeySequence sequence = decode_key_sequence(bytes, n);
    if (sequence.result == KeySequence::kKey) {
      push(sequence.key);
      return;
    }
    if (sequence.result == KeySequence::kUnknown || n == static_cast<int>(sizeof bytes)) {
      drop_sequence(bytes, n);
      return;
    }
    result = next(&c);
    if (result == ERR || result == KEY_CODE_YES || c < 0x20 || c > 0x7E) {
      drop_sequence(bytes, n);  // cut short
      if (result != ERR) take_curses_key(result, c);
      return;
    }
    bytes[n++] = static_cast<uint8_t>(c);
  }
}

void Terminal::drop_sequence(const uint8_t* bytes, int n) {
  post_notice("unknown key sequence dropped: " + describe_key_sequence(bytes, n));
}

void Terminal::take_curses_key(int result, wint_t c) {
  if (result != KEY_CODE_YES) {
    push_character(static_cast<char32_t>(c));
    return;
  }
  const int code = static_cast<int>(c);
  switch (code) {
    case KEY_RESIZE: resized_ = true; return;
    case KEY_UP: push({KeyPress::kByte, 0x0B}); return;
    case KEY_DOWN: push({KeyPress::kByte, 0x0A}); return;
    case KEY_LEFT: push({KeyPress::kByte, 0x08}); return;
    case KEY_RIGHT: push({KeyPress::kByte, 0x0C}); return;
    case KEY_HOME: push({KeyPress::kByte, 0x1A}); return;
    case KEY_DC: push({KeyPress::kByte, 0x7F}); return;
    case KEY_BACKSPACE: push({KeyPress::kByte, 0x08}); return;
    case KEY_ENTER: push({KeyPress::kByte, 0x0D}); return;
    default: break;
  }
  if (code >= KEY_F(1) && code <= KEY_F(10)) {
    push({KeyPress::kFunction, static_cast<uint8_t>(code - KEY_F(0))});
  } else if (code >= KEY_F(shift_f1_) && code <= KEY_F(shift_f1_ + 9)) {
    push({KeyPress::kFunction, static_cast<uint8_t>(code - KEY_F(shift_f1_) + 11)});
  }
}

void Terminal::read_plain_keys() {
  if (input_ended_) return;
  pollfd fd{in_fd_, POLLIN, 0};
  if (::poll(&fd, 1, 0) <= 0 || !(fd.revents & (POLLIN | POLLHUP | POLLERR))) return;
  const ssize_t n = read(in_fd_, input_ + input_length_, sizeof input_ - input_length_);
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
    input_ended_ = true;  // no more keys will come; do not wake the waits for it
  }
  if (n > 0) input_length_ += static_cast<int>(n);
  decode_plain_input(input_ended_);
}

// Keys from the raw terminal before ncurses has it: bytes, UTF-8 and the
// ESC [ / ESC O sequences of the cursor and function keys (key_sequences.h).
void Terminal::decode_plain_input(bool all_read) {
  int i = 0;
  while (i < input_length_) {
    const uint8_t b = input_[i];
    if (b == kEsc && i + 1 < input_length_ && (input_[i + 1] == '[' || input_[i + 1] == 'O')) {
      const KeySequence sequence = decode_key_sequence(input_ + i + 1, input_length_ - i - 1);
      if (sequence.result == KeySequence::kIncomplete) {
        if (all_read || input_length_ == kInputSize) {
          drop_sequence(input_ + i + 1, input_length_ - i - 1);  // a torn sequence
          i = input_length_;
        }
        break;
      }
      if (sequence.result == KeySequence::kKey) {
        push(sequence.key);
      } else {
        drop_sequence(input_ + i + 1, sequence.length);
      }
      i += 1 + sequence.length;
      continue;
    }
    int length = 1;
    if (b >= 0xF0) {
      length = 4;
    } else if (b >= 0xE0) {
      length = 3;
    } else if (b >= 0xC0) {
      length = 2;
    }
    if (i + length > input_length_) {
      if (all_read || input_length_ == kInputSize) i = input_length_;
      break;
    }
    char32_t c = b;
    if (length > 1) {
      c = b & (0x3F >> (length - 1));
      for (int k = 1; k < length; ++k) c = c << 6 | (input_[i + k] & 0x3F);
    }
    if (b >= 0x80 && b < 0xC0) c = pc98::kReplacement;  // a stray continuation byte
    if (c != pc98::kReplacement) push_character(c);
    i += length;
  }
  memmove(input_, input_ + i, static_cast<size_t>(input_length_ - i));
  input_length_ -= i;
}

}  // namespace host
