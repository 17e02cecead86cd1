/*
 * Feeds key presses one at a time to the host's key filter and compares the command returned for
 * each. The filter carries state from one key to the next: the prefix 0x1D claims the key after it
 * for the host, whatever that key is, and then the claim ends. A key that comes back as kNone
 * belongs to the program.
 */
#include "platform/host/host_keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using host::HostCommand;
using host::KeyPress;

KeyPress byte(uint8_t value) { return KeyPress{KeyPress::kByte, value}; }

TEST(HostKeys, ThePrefixAndALetterAreTheHostsEverythingElseThePrograms) {
  struct Case {
    const char* what;
    std::vector<KeyPress> keys;
    std::vector<HostCommand> taken;
  };
  // Both lists have one entry per key. For 0x1D, 'x', 'q' the results are kPrefix, kUnknown,
  // kNone: the wrong key uses up the prefix, so the 'q' no longer leaves. A second prefix is used
  // up the same way and does not start a new claim. Letters work in either case, 0x11 (Ctrl-Q)
  // counts as 'q', and '=' tunes up like '+', which shares its key on many keyboards.
  const Case cases[] = {
      {"q leaves", {byte(0x1D), byte('q')}, {HostCommand::kPrefix, HostCommand::kLeave}},
      {"h shows past traffic", {byte(0x1D), byte('h')}, {HostCommand::kPrefix, HostCommand::kPastTraffic}},
      {"Q and Ctrl-Q too", {byte(0x1D), byte('Q'), byte(0x1D), byte(0x11)},
       {HostCommand::kPrefix, HostCommand::kLeave, HostCommand::kPrefix, HostCommand::kLeave}},
      {"another key after the prefix is dropped, the next is the program's",
       {byte(0x1D), byte('x'), byte('q')}, {HostCommand::kPrefix, HostCommand::kUnknown, HostCommand::kNone}},
      {"the prefix twice", {byte(0x1D), byte(0x1D), byte('q')},
       {HostCommand::kPrefix, HostCommand::kUnknown, HostCommand::kNone}},
      {"the program's keys, Ctrl-A, ESC, HOME, F1", {byte(0x01), byte(0x1B), byte(0x1A), KeyPress{KeyPress::kFunction, 1}},
       {HostCommand::kNone, HostCommand::kNone, HostCommand::kNone, HostCommand::kNone}},
      {"a function key after the prefix", {byte(0x1D), KeyPress{KeyPress::kFunction, 1}},
       {HostCommand::kPrefix, HostCommand::kUnknown}},
      {"the tuning keys",
       {byte(0x1D), byte('n'), byte(0x1D), byte('P'), byte(0x1D), byte('+'), byte(0x1D), byte('='), byte(0x1D),
        byte('-'), byte(0x1D), byte(0x01)},
       {HostCommand::kPrefix, HostCommand::kTuneNext, HostCommand::kPrefix, HostCommand::kTunePrevious,
        HostCommand::kPrefix, HostCommand::kTuneUp, HostCommand::kPrefix, HostCommand::kTuneUp,
        HostCommand::kPrefix, HostCommand::kTuneDown, HostCommand::kPrefix, HostCommand::kAfc}},
      {"+ and - without the prefix are the program's", {byte('+'), byte('-'), byte('n')},
       {HostCommand::kNone, HostCommand::kNone, HostCommand::kNone}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new filter for each case, so that a prefix left pending by one cannot claim the first key
    // of the next.
    host::HostKeys keys;
    std::vector<HostCommand> taken;
    for (const KeyPress& key : c.keys) taken.push_back(keys.take(key));
    EXPECT_EQ(taken, c.taken);
  }
}

}  // namespace
