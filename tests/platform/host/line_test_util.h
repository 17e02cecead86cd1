// Helpers for the tests of the descriptor lines: every wait is a poll()
// with a bound, so a test never sleeps a fixed time and never hangs.
#pragma once
#include <poll.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/host/line.h"

namespace line_test {

constexpr int kPatienceMs = 10000;  // a bound against hanging, generous for a loaded machine

inline bool wait_readable(int fd, int timeout_ms = kPatienceMs) {
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) > 0;
}

// Pumps `line` until `count` bytes came in or nothing more comes in time.
inline std::string receive_bytes(host::Line& line, size_t count, int64_t now = 0,
                                  std::string* errors = nullptr) {
  std::string got;
  for (;;) {
    line.pump(now);
    uint8_t byte, flags;
    while (got.size() < count && line.receive(now, &byte, &flags)) {
      got.push_back(static_cast<char>(byte));
      if (errors) errors->push_back(static_cast<char>(flags));
    }
    if (got.size() >= count || !wait_readable(line.wait_fd())) return got;
  }
}

// Reads `count` bytes from `fd`, or what came before the patience ran out.
inline std::string read_bytes(int fd, size_t count) {
  std::string got;
  while (got.size() < count && wait_readable(fd)) {
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, count - got.size() < sizeof buffer ? count - got.size()
                                                                            : sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

inline void send_text(host::Line& line, std::string_view text, int64_t now = 0) {
  for (char c : text) line.send(now, static_cast<uint8_t>(c));
}

}  // namespace line_test
