// The line as a real host has it: bytes come through a socket, and the host
// learns of them from its descriptor.  The far end is the TNC.
#pragma once
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/host/fd_line.h"

namespace test_support {

class SocketLine final : public host::FdLine {
 public:
  SocketLine() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
    attach(ends[0]);
    peer_ = ends[1];
  }
  ~SocketLine() override { ::close(peer_); }
  void configure(int64_t, const host::LineSettings&) override {}
  void set_modem(int64_t, bool, bool) override {}
  bool cts(int64_t) override { return true; }
  bool dsr(int64_t) override { return true; }
  // What the TNC sends.
  void arrive(char c) {
    if (::write(peer_, &c, 1) != 1) std::abort();
  }

 private:
  int peer_;
};

}  // namespace test_support
