#include "platform/host/stderr_catch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "platform/host/notices.h"
#include "platform/host/signals.h"

// The sanitizers' run time, when the program is built with one.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace host {
namespace {

// What the crash action needs, where it reaches it without allocating.
volatile int crash_read_fd = -1;
volatile int crash_saved_fd = -1;

void report_to(int fd) {
  if (__sanitizer_set_report_fd) __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
}

void give_back_after_crash() {
  const int from = crash_read_fd, to = crash_saved_fd;
  if (from < 0 || to < 0) return;
  static char buffer[4096];
  ssize_t n;
  while ((n = read(from, buffer, sizeof buffer)) > 0) {
    [[maybe_unused]] ssize_t ignored = write(to, buffer, static_cast<size_t>(n));
  }
  dup2(to, STDERR_FILENO);
}

}  // namespace

StderrCatch::StderrCatch() {
  int fds[2];
  std::fflush(stderr);
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  saved_fd_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_fd_ < 0 || dup2(fds[1], STDERR_FILENO) < 0) {
    if (saved_fd_ >= 0) close(saved_fd_);
    saved_fd_ = -1;
    close(fds[0]);
    close(fds[1]);
    return;
  }
  close(fds[1]);
  read_fd_ = fds[0];
  report_to(saved_fd_);
  crash_read_fd = read_fd_;
  crash_saved_fd = saved_fd_;
  add_crash_action(give_back_after_crash);
}

StderrCatch::~StderrCatch() {
  if (read_fd_ < 0) return;
  std::fflush(stderr);
  // The last of it in a window of its own: the end of the run is no flood.
  const int64_t last = window_start_ + kSecond;
  take(last);
  if (!partial_.empty()) line(last, partial_);
  tell_left_out();
  remove_crash_action(give_back_after_crash);
  crash_read_fd = -1;
  crash_saved_fd = -1;
  dup2(saved_fd_, STDERR_FILENO);
  report_to(STDERR_FILENO);
  close(saved_fd_);
  close(read_fd_);
}

void StderrCatch::take(int64_t now) {
  if (read_fd_ < 0) return;
  if (left_out_ != 0 && now >= window_start_ + kSecond) tell_left_out();
  char buffer[4096];
  ssize_t n;
  while ((n = read(read_fd_, buffer, sizeof buffer)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buffer[i];
      if (c == '\n') {
        line(now, partial_);
        partial_.clear();
      } else if (c != '\r' && partial_.size() < kLineMax) {
        partial_ += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
      }
    }
  }
}

int64_t StderrCatch::next_event(int64_t /*now*/) const {
  return left_out_ != 0 ? window_start_ + kSecond : kNever;
}

void StderrCatch::line(int64_t now, const std::string& text) {
  if (text.empty()) return;
  if (now >= window_start_ + kSecond) {
    tell_left_out();
    window_start_ = now;
    shown_ = 0;
  }
  // The same line again only adds to the count of the notice it folds into.
  if (text != last_) {
    if (shown_ == kLinesPerSecond) {
      ++left_out_;
      return;
    }
    ++shown_;
    last_ = text;
  }
  post_notice("stderr: " + text);
}

void StderrCatch::tell_left_out() {
  if (left_out_ == 0) return;
  post_notice("stderr: " + std::to_string(left_out_) + " more lines left out");
  left_out_ = 0;
  last_.clear();
}

}  // namespace host
