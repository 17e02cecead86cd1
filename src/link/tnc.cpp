// The TNC's start and end sequences, and the wait on the tick that paces
// them.  Everything goes through tx_send_char, so it is echoed, folded,
// paced and logged like typed text.
#include <cstdio>

#include "link/link.h"
#include "link/pump.h"
#include "morse/morse.h"
#include "platform/cpu.h"
#include "platform/dos.h"

namespace {

constexpr int16_t kCtrlC = 0x03;
constexpr int16_t kCtrlR = 0x12;
constexpr int16_t kCr = 0x0D;
constexpr int kLf = 0x0A;
constexpr int kCtrlZ = 0x1A;

// How long tnc_begin waits for the TNC to take its commands when nothing
// leaves (CTS withheld): 10 s of ticks.
constexpr int kStallTicks = 1000;

void next_tick() {
  const uint8_t first = tick_count();
  while (tick_count() == first) cpu_idle();
}

// Until everything queued has been written to the USART, or nothing has
// left for kStallTicks ticks.
void drain_to_usart() {
  uint16_t unsent = tx_unsent();
  int still = 0;
  while (unsent != 0 && still < kStallTicks) {
    next_tick();
    const uint16_t now = tx_unsent();
    still = now < unsent ? 0 : still + 1;
    unsent = now;
  }
}

}  // namespace

void tick_wait(int16_t count) {
  if (count < 1) return;
  for (int16_t i = 0; i < count; ++i) {
    for (int j = 0; j < 10; ++j) next_tick();
  }
}

int16_t tnc_begin() {
  tx_send_char(kCtrlR);
  tx_send_char(kCr);
  tx_send_char(kCtrlC);
  tx_send_char(kCr);
  tick_wait(5);

  // A missing file sends nothing of its own: the TNC still gets "K" CR.
  FILE* file = dos_fopen("tnc231.cfg", "rb");
  if (file) {
    int ch;
    while ((ch = std::fgetc(file)) != EOF && ch != kCtrlZ) {
      if (ch >= 'a' && ch <= 'z') ch = ch - 'a' + 'A';
      if (ch == kLf) {
        tick_wait(4);
        morse_char("E");
      } else {
        tx_send_char(static_cast<int16_t>(ch));
      }
    }
  }
  tx_send_char('K');
  tx_send_char(kCr);
  if (file) std::fclose(file);

  // Receive mode comes next and stops the pump: hold on until the TNC has it all.
  drain_to_usart();
  return 0;
}

void tnc_end() {
  tx_send_char(kCr);
  tx_send_char(kCtrlC);
  tx_send_char(kCr);
  tick_wait(3);
}
