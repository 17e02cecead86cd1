// A pty for an external TNC program (a simulator, or a bridge to elsewhere):
// the line is the master side, and path() names the slave (/dev/pts/N) for
// the other program to open.
//
// Principles of operation:
// - The slave starts in raw mode (8 bits, no echo, no line editing, no
//   output processing); the other program may change that on its side.
// - The line keeps a slave descriptor of its own open, so the master sees
//   no EIO while no program is attached, or when one closes and another
//   comes; bytes sent meanwhile wait in the slave's input queue.
// - configure() and set_modem() have nothing to do; CTS and DSR read as
//   asserted while the line is up.
// - Should the master fail all the same, fault() says so; the line does not
//   come back (a new pty would have another path).
#pragma once
#include <memory>
#include <string>

#include "platform/host/fd_line.h"

namespace host {

class PtyLine final : public FdLine {
 public:
  // Null on failure, with *error: "cannot create a pty: <reason>".
  static std::unique_ptr<PtyLine> open(std::string* error);
  ~PtyLine() override;

  void configure(int64_t, const LineSettings&) override {}
  void set_modem(int64_t, bool, bool) override {}
  bool cts(int64_t) override { return up(); }
  bool dsr(int64_t) override { return up(); }

  const std::string& path() const { return path_; }

 private:
  PtyLine() = default;

  std::string path_;
  int slave_ = -1;
};

}  // namespace host
