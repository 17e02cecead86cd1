// The automatic CQ and beacon: transmissions with counted listening pauses
// between them, stopped from a pause with '!' (stay in receive) or '^'
// (go to transmit).  Negative settings count as 0.
#include <cstdio>

#include "common/codes.h"
#include "link/link.h"
#include "link/log.h"
#include "messages/config.h"
#include "modes/modes.h"
#include "morse/morse.h"
#include "platform/dos.h"
#include "screen/console_out.h"
#include "screen/mute.h"
#include "screen/windows.h"

namespace {

constexpr int16_t kStatusColumn = 30;
constexpr int16_t kCqEndSlot = 6, kBeaconEndSlot = 5;

int16_t at_least_zero(int16_t value) { return value < 0 ? 0 : value; }

}  // namespace

// Sends repeat_cont times with a listening pause after each transmission but the last: 3 gives
// three calls of auto_send and two pauses, unless a key stops it sooner. With 0 nothing is sent,
// but the status field is still blanked and the closing cue sounds.
int16_t auto_cq() {
  int16_t result = 0;
  log_flush();
  int16_t cycles = at_least_zero(repeat_cont);
  while (cycles != 0) {
    log_mode_banner(kTxBanner, LogFile);
    link_transmit();
    window_put(kCr);
    console_mute(kMuteOff);
    set_color(kAttrNormal, ScreenColors.line1);
    goto_xy(kStatusColumn, 0);
    std::fprintf(dos_stdout, autocq != 0 ? "[AUTO BEACON  %2d ]" : "[AUTO CQ MODE %2d ]", cycles);
    console_mute(kMuteOn);
    window_dashes();
    auto_send();
    // auto_send returns only after transmit_drain, so going back to receive here does not cut off
    // queued text.
    link_receive();
    log_mode_banner(kRxBanner, LogFile);

    int steps = at_least_zero(repeat_intv) + 1;  // 32767 + 1 does not wrap
    while (steps != 0 && cycles != 1) {
      if (dos_key_waiting()) {
        const uint8_t key = dos_read_key();
        if (key == '!' || key == '^') {
          if (key == '^') result = kGoTransmit;
          // The decrement after the pause turns this 1 into 0, which ends the outer loop as well.
          cycles = 1;
          break;
        }
        // Another key is swallowed and uses up a step without the one-second wait, so typing
        // shortens the pause.
        --steps;
        continue;
      }
      log_poll();
      console_mute(kMuteOff);
      goto_xy(kStatusColumn, 0);
      std::fprintf(dos_stdout, "[AUTO MODE %2d-%2d ]", cycles, steps);
      console_mute(kMuteOn);
      wait_seconds(1);
      --steps;
    }
    log_flush();
    --cycles;
  }
  console_mute(kMuteOff);
  set_color(kAttrReverse, ScreenColors.line1);
  goto_xy(kStatusColumn, 0);
  // With two-digit counts each status text is 18 columns wide, and this blanks exactly that field.
  std::fprintf(dos_stdout, "%18s", "");
  console_mute(kMuteOn);
  morse_char("R");
  wait_seconds(1);
  return result;
}

int16_t auto_send() {
  link_transmit();
  wait_seconds(1);
  if (autocq == 0) {
    morse_char("C");
    morse_char("Q");
    // A repeat_line of 2 sends slots 0, 0 and 6; 0 sends slot 6 alone.
    const int16_t lines = at_least_zero(repeat_line);
    for (int16_t i = 0; i < lines; ++i) send_slot(0);
    send_slot(kCqEndSlot);
  } else {
    morse_char("B");
    morse_char("C");
    send_slot(0);
    send_slot(kBeaconEndSlot);
    tx_send_char(kCr);
  }
  tx_send_char(kBackslash);
  transmit_drain();
  wait_seconds(1);
  window_put(kCr);
  window_dashes();
  morse_char("K");
  log_flush();
  return 0;
}
