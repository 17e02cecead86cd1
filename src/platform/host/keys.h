// The host side of the keyboard: key presses as the PC-9801 keyboard gives
// them.  A press is either a byte (Return 0Dh, ESC 1Bh, Ctrl-A..Ctrl-Z
// 01h..1Ah, the cursor keys as 0Bh, 08h, 0Ch, 0Ah) or a function key, which
// the machine turns into the string installed for it.  An end press is the
// operator's leave key (host_keys.h): the machine ends the run with it, as
// a termination signal does; the program never sees it.
#pragma once
#include <cstdint>

#include "platform/host/clock.h"

namespace host {

struct KeyPress {
  enum Kind : uint8_t { kByte, kFunction, kEnd } kind = kByte;
  uint8_t value = 0;  // the byte, or 1..10 for F1..F10 and 11..20 for SHIFT+F1..F10
};

class KeySource {
 public:
  virtual ~KeySource() = default;
  // The next key press, if one has come by `now`.  Called after a wait that
  // found its descriptor ready (after every wait while it has none); a real
  // source reads its descriptor without blocking.
  virtual bool poll(int64_t now, KeyPress* key) = 0;
  virtual int wait_fd() const { return -1; }
  virtual int64_t next_event(int64_t /*now*/) const { return kNever; }
};

}  // namespace host
