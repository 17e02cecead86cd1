// The TNC's start and end sequences, and the wait on the tick that paces
// them.  Everything goes through tx_send_char, so it is echoed, folded,
// paced and logged like typed text.
#include "link/tnc.h"

#include <cstdio>

#include "common/codes.h"
#include "link/pump.h"
#include "morse/morse.h"
#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/notice.h"

namespace {

// How long tnc_begin waits for the TNC to take its commands: 10 s of ticks
// in which nothing left, or in which the TNC held them back (CTS withheld)
// in all, however often it took a few between.
constexpr int kStallTicks = 1000;
// The most that one tx_send_char queues: a CR of the fold and a backslash's four.
constexpr uint16_t kMostPerChar = 5;

uint32_t HeldAtStart = 0;  // tx_held_ticks() when the start-up began

bool held_too_long() { return tx_held_ticks() - HeldAtStart >= kStallTicks; }

void next_tick() {
  const uint8_t first = tick_count();
  while (tick_count() == first) cpu_idle();
}

// Until `done` holds, or nothing has left for kStallTicks ticks; false then.
template <typename Done>
bool wait_while_leaving(Done done) {
  uint16_t unsent = tx_unsent();
  int still = 0;
  while (!done()) {
    if (still >= kStallTicks || held_too_long()) return false;
    next_tick();
    const uint16_t now = tx_unsent();
    still = now < unsent ? 0 : still + 1;
    unsent = now;
  }
  return true;
}

// Room in TxRing for one more character, so tx_put never waits without end.
bool room_for_one() {
  return !held_too_long() && wait_while_leaving([] { return tx_unsent() + kMostPerChar < kTxRingBytes - kOutFifoBytes; });
}

// Until everything queued has been written to the USART.
bool drain_to_usart() {
  return wait_while_leaving([] { return tx_unsent() == 0; });
}

void tell_stalled(uint16_t unsent) {
  char text[120];
  std::snprintf(text, sizeof text,
                "the TNC took nothing for %d s (CTS withheld): %u characters of its start-up not sent",
                kStallTicks / 100, unsent);
  host_notice(text);
}

}  // namespace

void tick_wait(int16_t count) {
  if (count < 1) return;
  for (int16_t i = 0; i < count; ++i) {
    for (int j = 0; j < 10; ++j) next_tick();
  }
}

int16_t tnc_begin() {
  HeldAtStart = tx_held_ticks();
  tx_send_char(kCtrlR);
  tx_send_char(kCr);
  tx_send_char(kCtrlC);
  tx_send_char(kCr);
  tick_wait(5);

  // A missing file sends nothing of its own: the TNC still gets "K" CR.
  // A TNC that takes nothing makes the start give up rather than wait for
  // room without end; receive mode follows all the same.
  bool stalled = false;
  FILE* file = dos_fopen("tnc231.cfg", "rb");
  if (file) {
    int ch;
    while ((ch = std::fgetc(file)) != EOF && ch != kCtrlZ) {
      if (ch >= 'a' && ch <= 'z') ch = ch - 'a' + 'A';
      if (ch == kLf) {
        tick_wait(4);
        morse_char("E");
      } else if (room_for_one()) {
        tx_send_char(static_cast<int16_t>(ch));
      } else {
        stalled = true;
        break;
      }
    }
  }
  if (!stalled && room_for_one()) {
    tx_send_char('K');
    tx_send_char(kCr);
  } else {
    stalled = true;
  }
  if (file) std::fclose(file);

  // Receive mode comes next and stops the pump: hold on until the TNC has it all.
  if (stalled || !drain_to_usart()) tell_stalled(tx_unsent());
  return 0;
}

void tnc_end() {
  tx_send_char(kCr);
  tx_send_char(kCtrlC);
  tx_send_char(kCr);
  tick_wait(3);
}
