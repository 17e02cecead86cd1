// The terminal before the claim: the program's console output as plain
// UTF-8 text, escape sequences dropped, Shift-JIS decoded.
#include "platform/host/terminal.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/host/terminal_parts.h"
#include "platform/charset/charset.h"

namespace host {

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
      if (charset::sjis_trail(byte)) {
        emit_glyph(charset::sjis_glyph(plain_lead_, byte));
        return;
      }
      emit_glyph(charset::ank_glyph(plain_lead_));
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
  } else if (charset::sjis_lead(byte)) {
    plain_lead_ = byte;
    plain_state_ = PlainState::kTrailByte;
  } else {
    emit_glyph(charset::ank_glyph(byte));
  }
}

void Terminal::emit_glyph(char32_t glyph) {
  std::string text;
  if (ascii_only_) {
    text = charset::ascii_stand_in(glyph);
  } else {
    charset::append_utf8(text, glyph);
  }
  emit(text.data(), text.size());
}

}  // namespace host
