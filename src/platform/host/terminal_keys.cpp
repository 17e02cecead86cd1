// The terminal's keys: from curses once claimed, else from the raw
// terminal, decoded into the machine's key presses.
#include "platform/host/terminal.h"

#include <poll.h>
#include <unistd.h>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include <cerrno>
#include <cstring>

#include "platform/host/key_sequences.h"
#include "platform/host/notices.h"
#include "platform/host/terminal_parts.h"
#include "platform/charset/charset.h"

namespace host {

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
  switch (host_keys_.take(key)) {
    case HostCommand::kNone: break;
    case HostCommand::kPrefix: return;
    case HostCommand::kLeave:
      if (view_ && view_->open()) close_past_traffic();
      key = KeyPress{KeyPress::kEnd, 0};
      break;
    case HostCommand::kPastTraffic: toggle_past_traffic(); return;
    case HostCommand::kTuneNext: tune(TuningAction::kNextSignal); return;
    case HostCommand::kTunePrevious: tune(TuningAction::kPreviousSignal); return;
    case HostCommand::kTuneUp: tune(TuningAction::kUp); return;
    case HostCommand::kTuneDown: tune(TuningAction::kDown); return;
    case HostCommand::kAfc: tune(TuningAction::kAfc); return;
    case HostCommand::kUnknown:
      post_notice(std::string("no such host key: ") + kHostKeysHelp);
      return;
  }
  if (key.kind != KeyPress::kEnd && view_ && view_->open()) {
    if (!view_->key(key)) close_past_traffic();
    return;
  }
  if (queue_count_ == kQueueSize) return;  // typed far ahead: the newest keys are lost
  queue_[(queue_head_ + queue_count_) % kQueueSize] = key;
  ++queue_count_;
}

void Terminal::tune(TuningAction action) {
  post_notice(tuning_control_ ? tuning_control_->act(action)
                              : "no sound card to tune: the tuning keys work with --port audio");
}

void Terminal::push_character(char32_t c) {
  if (c == 0x7F) c = 0x08;  // the Backspace key of most terminals
  uint8_t bytes[2];
  const int n = charset::sjis_encode(c, bytes);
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
  // The page keys are the view's alone: the program has no use for them.
  if (view_ && view_->open()) {
    if (code == KEY_PPAGE) view_->key(TrafficView::Key::kPageUp);
    if (code == KEY_NPAGE) view_->key(TrafficView::Key::kPageDown);
    if (code == KEY_END) view_->key(TrafficView::Key::kEnd);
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
    if (b >= 0x80 && b < 0xC0) c = charset::kReplacement;  // a stray continuation byte
    if (c != charset::kReplacement) push_character(c);
    i += length;
  }
  memmove(input_, input_ + i, static_cast<size_t>(input_length_ - i));
  input_length_ -= i;
}

}  // namespace host
