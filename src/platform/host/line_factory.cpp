/*
 * Picks the kind of line from the port's name. The reserved words are tested first, since whatever
 * matches none of them is opened as a serial device.
 */
#include "platform/host/line_factory.h"

#include "platform/host/null_line.h"
#include "platform/host/pty_line.h"
#include "platform/host/tcp_line.h"
#include "platform/host/termios_line.h"

namespace host {

std::unique_ptr<Line> open_line(const std::string& port, std::string* error, std::string* note) {
  if (note) note->clear();
  if (port.empty()) {
    *error = "no line named";
    return nullptr;
  }
  // rfind() from position 0 can match only at the start; "tcp:host:1" hands "host:1" on.
  if (port.rfind("tcp:", 0) == 0) return TcpLine::open(port.substr(4), error);
  if (port == "pty") {
    auto line = PtyLine::open(error);
    if (line && note) *note = "TNC line on " + line->path();
    return line;
  }
  if (port == "null") return std::make_unique<NullLine>();
  if (port == "sim") {
    // The TNC simulator's line opens here once it exists.
    *error = "the built-in TNC simulator is not available in this build";
    return nullptr;
  }
  return TermiosLine::open(port, error);
}

}  // namespace host
