#include "platform/host/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace host {
namespace {

constexpr int kWatched[] = {SIGINT, SIGTERM, SIGHUP};
int pipe_fds[2] = {-1, -1};
struct sigaction previous[3];

void on_signal(int signal) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  // A full pipe already holds enough wake-ups.
  [[maybe_unused]] ssize_t ignored = write(pipe_fds[1], &byte, 1);
  errno = saved;
}

}  // namespace

SignalWatch::SignalWatch() {
  if (pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
  for (int i = 0; i < 3; ++i) {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(kWatched[i], &action, &previous[i]);
  }
}

SignalWatch::~SignalWatch() {
  if (pipe_fds[0] < 0) return;
  for (int i = 0; i < 3; ++i) sigaction(kWatched[i], &previous[i], nullptr);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  pipe_fds[0] = pipe_fds[1] = -1;
}

int SignalWatch::wait_fd() const { return pipe_fds[0]; }

int SignalWatch::take() {
  unsigned char byte;
  return pipe_fds[0] >= 0 && read(pipe_fds[0], &byte, 1) == 1 ? byte : 0;
}

}  // namespace host
