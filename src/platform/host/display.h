// The host side of the text screen: something that shows a grid of 80 x 25
// cells (cell_grid.h).  The machine calls update() before the host sleeps; an
// implementation decides whether anything needs drawing (it redraws only what
// changed, at most about 120 times a second) and says when it next wants to be
// called for a pending redraw.
#pragma once
#include <cstdint>

#include "platform/host/cell_grid.h"
#include "platform/host/clock.h"

namespace host {

class Display {
 public:
  virtual ~Display() = default;
  virtual void update(int64_t now, const CellGrid& grid) = 0;
  // False for a display that shows nothing: the machine then spares itself
  // the grid and does not call update().
  virtual bool shows() const { return true; }
  // Console output written while the screen is not yet claimed (a usage
  // message, say), as the program wrote it (PC-98 codes and Shift-JIS):
  // shown as plain text where the program was started.
  virtual void plain_output(uint8_t /*byte*/) {}
  virtual int64_t next_event(int64_t /*now*/) const { return kNever; }
  virtual int wait_fd() const { return -1; }
};

// Headless: draws nothing; tests read the machine's screen directly.
class HeadlessDisplay final : public Display {
 public:
  void update(int64_t, const CellGrid&) override {}
  bool shows() const override { return false; }
};

}  // namespace host
