// Receive mode: the key loop that listens while the tick shows and logs the
// TNC's text, and the keyboard capture of MES-0.
#include <cstdio>

#include "common/codes.h"
#include "link/link.h"
#include "link/log.h"
#include "link/serial.h"
#include "messages/config.h"
#include "messages/fkeys.h"
#include "messages/messages.h"
#include "modes/modes.h"
#include "platform/dos.h"
#include "screen/console_out.h"
#include "screen/mute.h"
#include "screen/windows.h"

namespace {

constexpr uint8_t kToTransmit = '^';
constexpr int16_t kHalfSecond = 5;       // tick_wait counts tenths
constexpr uint16_t kCaptureLimit = 1000;  // MES-0 keeps 1000 characters and the terminator

}  // namespace

int16_t receive_mode() {
  log_mode_banner(kRxBanner, LogFile);
  link_receive();
  for (;;) {
    log_poll();
    rx_tell_losses();
    if (!dos_key_waiting()) continue;  // the test idles until the next event
    uint8_t key = dos_read_key();
    switch (key) {
      case kEsc:
        log_flush();
        return kEndPeriod;
      case kCtrlA: input_his_call(); break;
      case kCtrlU: serial_number_step(0); break;
      case kCtrlD: serial_number_step(1); break;
      case kCtrlE: mes0_capture(); break;
      case kCtrlB:
        if (auto_cq() == kGoTransmit) key = kToTransmit;
        break;
      default: break;
    }
    if (key == kToTransmit) break;
  }
  log_flush();
  link_transmit();
  tick_wait(kHalfSecond);
  window_put(kCr);
  window_dashes();
  return 0;
}

int16_t mes0_capture() {
  char* text = LongMessages[0];
  uint16_t count = 0;
  mes0_status(0);
  for (;;) {
    log_poll();
    if (!dos_key_waiting()) continue;
    const uint8_t key = dos_read_key();
    if (key == kToTransmit) break;
    const uint8_t ch = upper(key);
    monitor_put(ch);
    text[count] = static_cast<char>(ch);
    text[count + 1] = 0;
    if (++count == kCaptureLimit) break;
  }
  monitor_clear();
  mes0_status(1);
  return 0;
}

void mes0_status(int16_t saved) {
  console_mute(kMuteOff);
  goto_xy(0, 24);
  set_color(kAttrUnderline, ScreenColors.line24);
  std::fprintf(dos_stdout, "%s", saved == 1 ? " [MES-0 is SAVED]" : " [MES-0]         ");
  console_mute(kMuteOn);
}
