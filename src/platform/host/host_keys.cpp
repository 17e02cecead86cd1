/*
 * Sorts key presses between the host and the program with one bit of state. The prefix sets it,
 * and the next press, whatever it is, clears it and becomes a host command or kUnknown.
 */
#include "platform/host/host_keys.h"

namespace host {

namespace {

constexpr uint8_t kControlOffset = 0x40;  // Ctrl-Q is 'Q' - 40h

bool is_letter(uint8_t byte, char letter) {
  const uint8_t upper = static_cast<uint8_t>(letter - 'a' + 'A');
  // For 'q' this accepts 71h, 51h and 11h (Ctrl-Q).
  return byte == static_cast<uint8_t>(letter) || byte == upper || byte == upper - kControlOffset;
}

}  // namespace

HostCommand HostKeys::take(const KeyPress& key) {
  const bool is_byte = key.kind == KeyPress::kByte;
  if (!prefixed_) {
    if (!is_byte || key.value != kHostPrefix) return HostCommand::kNone;
    prefixed_ = true;
    return HostCommand::kPrefix;
  }
  // Cleared before the key is looked at, so a function key or a second prefix also ends the wait.
  prefixed_ = false;
  if (!is_byte) return HostCommand::kUnknown;
  if (is_letter(key.value, 'q')) return HostCommand::kLeave;
  if (is_letter(key.value, 'h')) return HostCommand::kPastTraffic;
  if (is_letter(key.value, 'n')) return HostCommand::kTuneNext;
  if (is_letter(key.value, 'p')) return HostCommand::kTunePrevious;
  if (is_letter(key.value, 'a')) return HostCommand::kAfc;
  // + and = share a key on most keyboards.
  if (key.value == '+' || key.value == '=') return HostCommand::kTuneUp;
  if (key.value == '-') return HostCommand::kTuneDown;
  return HostCommand::kUnknown;
}

}  // namespace host
