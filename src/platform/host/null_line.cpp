/*
 * Holds no state; receive() leaves both output bytes unwritten, so they mean nothing after its
 * false.
 */
#include "platform/host/null_line.h"

namespace host {

void NullLine::configure(int64_t, const LineSettings&) {}
void NullLine::set_modem(int64_t, bool, bool) {}
bool NullLine::cts(int64_t) { return true; }
bool NullLine::dsr(int64_t) { return true; }
bool NullLine::receive(int64_t, uint8_t*, uint8_t*) { return false; }
void NullLine::send(int64_t, uint8_t) {}

}  // namespace host
