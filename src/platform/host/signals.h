// Host signals as machine events.  SIGINT, SIGTERM and SIGHUP are caught
// and queued; a self-pipe wakes the machine's waits.  The machine turns
// SIGINT into INT 23h (the DOS break) and the others into the end of the
// program, so the terminal is restored on the way out.
#pragma once

namespace host {

class SignalWatch {
 public:
  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  int wait_fd() const;
  // The oldest signal not yet taken, or 0.
  int take();
};

}  // namespace host
