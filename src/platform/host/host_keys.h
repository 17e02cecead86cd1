// The host's own keys: a prefix the program never reads, then a letter.
// The prefix is Ctrl-] (1Dh): the PC-9801 program acts on Ctrl-A..Ctrl-Z,
// ESC, the cursor keys and HOME (all 01h..1Bh) and DEL, while Ctrl-B and
// Ctrl-A are tmux's and screen's own prefixes.  Neither the prefix nor the
// key after it reaches the program.  The letter is taken in either case or
// as its control code (Ctrl-] Ctrl-Q as Ctrl-] q), so a hand still on Ctrl
// works.
#pragma once
#include <cstdint>

#include "platform/host/keys.h"

namespace host {

enum class HostCommand : uint8_t {
  kNone,     // not the host's: the key goes to the program
  kPrefix,   // the prefix, waiting for its letter
  kLeave,    // q: end the run the orderly way
  kPastTraffic,  // h: open or close the view of past traffic
  // The sound card's receiver (tuning.h): n and p the next or previous
  // signal of the band map, + and - 10 Hz up or down, a AFC on or off.
  kTuneNext,
  kTunePrevious,
  kTuneUp,
  kTuneDown,
  kAfc,
  kUnknown,  // the prefix and a key that is no host key: both dropped
};

constexpr uint8_t kHostPrefix = 0x1D;
// How the keys are named to the operator.
constexpr const char kLeaveKeyName[] = "Ctrl-] q";
constexpr const char kHostKeysHelp[] = "Ctrl-] q leaves TEKBEN at any time, Ctrl-] h shows past traffic";
constexpr const char kTuningKeysHelp[] =
    "Ctrl-] n/p: next/previous signal, Ctrl-] +/-: 10 Hz up/down, Ctrl-] a: AFC on/off";

class HostKeys {
 public:
  // What `key` is to the host; anything but kNone is not the program's.
  HostCommand take(const KeyPress& key);

 private:
  bool prefixed_ = false;
};

}  // namespace host
