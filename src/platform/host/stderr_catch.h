// Catches the process's standard error while the full screen is up, so that
// nothing a library writes there (ALSA's "underrun occurred", a plugin's
// complaint) lands on the screen.  Each line becomes a notice "stderr: ..."
// (notices.h folds a line said again in a row); past kLinesPerSecond
// different lines in a second the rest are counted and told as one notice.
//
// fd 2 is a non-blocking pipe meanwhile: a writer never waits for the main
// thread (an audio thread must not), and what a full pipe will not take is
// lost.  The sanitizers write their reports to the original standard error
// directly; a crash (signals.h) first writes what the pipe still holds to
// it and puts fd 2 back, so the last words before a fault are seen.  The
// destructor takes what is left and puts fd 2 back.
//
// One at a time.  Failure: without a pipe nothing is caught.
#pragma once
#include <cstdint>
#include <string>

#include "platform/host/clock.h"

namespace host {

class StderrCatch {
 public:
  static constexpr int kLinesPerSecond = 5;
  static constexpr size_t kLineMax = 200;  // a longer line is cut there

  StderrCatch();
  ~StderrCatch();
  StderrCatch(const StderrCatch&) = delete;
  StderrCatch& operator=(const StderrCatch&) = delete;

  int fd() const { return read_fd_; }  // readable when something was written
  // Turns what was written into notices.
  void take(int64_t now);
  // When the count of lines left out is due to be told; kNever when none.
  int64_t next_event(int64_t now) const;

 private:
  void line(int64_t now, const std::string& text);
  void tell_left_out();

  int read_fd_ = -1;
  int saved_fd_ = -1;
  std::string partial_;
  std::string last_;
  int64_t window_start_ = 0;
  int shown_ = 0;
  uint64_t left_out_ = 0;
};

}  // namespace host
