/*
 * Turns characters into five-bit codes and back by table lookup, each side tracking the current
 * shift. The encoder's feed queues codes, a shift first where needed, and next hands them out in
 * order. The queue has three places and push checks no bound, so codes must be taken out before
 * more characters are fed.
 */
#include "modem/ita2.h"

namespace modem {
namespace {

// 0 marks a position that carries nothing.
constexpr char kLetters[32] = {0,   'E', '\n', 'A', ' ', 'S', 'I', 'U', '\r', 'D', 'R',
                               'J', 'N', 'F',  'C', 'K', 'T', 'Z', 'L', 'W',  'H', 'Y',
                               'P', 'Q', 'O',  'B', 'G', 0,   'M', 'X', 'V',  0};
constexpr char kFigures[32] = {0,   '3', '\n', '-', ' ', '\'', '8', '7', '\r', 0,   '4',
                               0,   ',', 0,    ':', '(', '5',  '+', ')', '2',  0,   '6',
                               '0', '1', '9',  '?', 0,   0,    '.', '/', '=',  0};

int find(const char* table, char ch) {
  for (int code = 0; code < 32; ++code)
    if (table[code] == ch) return code;
  return -1;
}

}  // namespace

void Ita2Encoder::start() {
  head_ = count_ = 0;
  figures_ = false;
  shift_known_ = true;
  push(kItaLtrs);
}

void Ita2Encoder::push(uint8_t code) {
  queue_[(head_ + count_) % 3] = code;
  ++count_;
}

bool Ita2Encoder::feed(uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') ch = static_cast<uint8_t>(ch - 'a' + 'A');
  if (ch == '\r') {
    push(kItaCr);
    push(kItaLf);
    return true;
  }
  if (ch == ' ') {
    push(kItaSpace);
    // The far shift is now uncertain: from letters, 9 space 0 goes out as FIGS 9 space FIGS 0.
    if (figures_ && shift_after_space_) shift_known_ = false;
    return true;
  }
  // Zero would match the tables' empty positions; a line feed is sent only as part of a CR.
  if (ch == 0 || ch == '\n' || ch >= 0x80) return false;
  const char c = static_cast<char>(ch);
  int code = find(figures_ ? kFigures : kLetters, c);
  if (code >= 0) {
    if (!shift_known_) push(figures_ ? kItaFigs : kItaLtrs);
    shift_known_ = true;
    push(static_cast<uint8_t>(code));
    return true;
  }
  // Only a character missing from the current table changes the shift; if neither has it, the
  // state stays untouched.
  code = find(figures_ ? kLetters : kFigures, c);
  if (code < 0) return false;
  figures_ = !figures_;
  shift_known_ = true;
  push(figures_ ? kItaFigs : kItaLtrs);
  push(static_cast<uint8_t>(code));
  return true;
}

bool Ita2Encoder::next(uint8_t* code) {
  if (count_ == 0) return false;
  *code = queue_[head_];
  head_ = (head_ + 1) % 3;
  --count_;
  return true;
}

uint8_t Ita2Encoder::idle() {
  figures_ = false;
  shift_known_ = true;
  return kItaLtrs;
}

int Ita2Decoder::decode(uint8_t code) {
  code &= 0x1F;
  if (code == kItaFigs || code == kItaLtrs) {
    figures_ = code == kItaFigs;
    return -1;
  }
  // Space reads the same in both tables, so the fallback shows only in the codes after it.
  if (code == kItaSpace && unshift_on_space_) figures_ = false;
  const char ch = (figures_ ? kFigures : kLetters)[code];
  return ch == 0 ? -1 : static_cast<unsigned char>(ch);
}

}  // namespace modem
