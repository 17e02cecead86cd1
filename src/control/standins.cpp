// These stand in until the link, the traffic window and the modes are built.
#include "link/link.h"
#include "modes/modes.h"
#include "platform/dos.h"
#include "screen/windows.h"

int16_t timer_install() { return 0; }
int16_t timer_remove() { return 0; }
int16_t set_baud_rate() { return 10; }
void serial_open() {}
void serial_close() {}
int16_t link_reset() { return 0; }
int16_t tnc_begin() { return 0; }
void tnc_end() {}
uint8_t clock_seconds() {
  const uint8_t second = dos_get_time().second;
  return static_cast<uint8_t>((second / 10) << 4 | second % 10);
}
void link_state_reset() {}
void window_home() {}
int16_t receive_mode() { return 1; }
int16_t transmit_mode() { return 0; }
