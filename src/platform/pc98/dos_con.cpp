// The DOS kernel: keys and CON, cooked line input.
#include "platform/pc98/dos_kernel.h"

#include <algorithm>
#include <cstring>

namespace pc98 {

// ---- keys -----------------------------------------------------------------

bool DosKernel::key_waiting() { return hooks_.key_waiting ? hooks_.key_waiting() : false; }

uint8_t DosKernel::read_key() { return hooks_.read_key ? hooks_.read_key() : kCr; }

// ---- CON --------------------------------------------------------------------

void DosKernel::echo(uint8_t byte) {
  if (hooks_.console_write) hooks_.console_write(byte);
}

// Cooked line input: keys are echoed until Return; BS takes back the last
// character; keys past 127 characters are ignored.  Ctrl-C is a plain key.
void DosKernel::con_collect_line() {
  int n = 0;
  for (;;) {
    const uint8_t key = read_key();
    if (key == kCr) break;
    if (key == kBs) {
      if (n > 0) {
        --n;
        echo(kBs);
        echo(' ');
        echo(kBs);
      }
      continue;
    }
    if (n >= kDosLineMax) continue;
    con_line_[n++] = key;
    echo(key);
  }
  echo(kCr);
  echo(kLf);
  con_line_[n++] = kCr;
  con_line_[n++] = kLf;
  con_len_ = n;
  con_pos_ = 0;
}

int DosKernel::con_read(uint8_t* buffer, unsigned count) {
  if (count == 0) return 0;
  if (con_pos_ == con_len_) con_collect_line();
  const int n = std::min(static_cast<int>(count), con_len_ - con_pos_);  // count is at most INT_MAX
  std::memcpy(buffer, con_line_ + con_pos_, static_cast<size_t>(n));
  con_pos_ += n;
  if (con_pos_ == con_len_) con_pos_ = con_len_ = 0;
  return n;
}

}  // namespace pc98
