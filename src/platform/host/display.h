// The host side of the text screen: something that shows the machine's
// 80 x 25 cells.  The machine calls update() before the host sleeps; an
// implementation decides whether anything needs drawing (it redraws only what
// changed, at most about 120 times a second) and says when it next wants to be
// called for a pending redraw.
#pragma once
#include <cstdint>

#include "platform/host/clock.h"

namespace pc98 { struct TextScreen; }

namespace host {

class Display {
 public:
  virtual ~Display() = default;
  virtual void update(int64_t now, const pc98::TextScreen& screen) = 0;
  // Console output written while the screen is not yet claimed (a usage
  // message, say): shown as plain text where the program was started.
  virtual void plain_output(uint8_t /*byte*/) {}
  virtual int64_t next_event(int64_t /*now*/) const { return kNever; }
  virtual int wait_fd() const { return -1; }
};

// Headless: draws nothing; tests read the TextScreen directly.
class HeadlessDisplay final : public Display {
 public:
  void update(int64_t, const pc98::TextScreen&) override {}
};

}  // namespace host
