// The traffic sink, called from the tick and from the main line.
#include "link/traffic.h"

#include "link/hiscall.h"
#include "link/log.h"
#include "screen/windows.h"

void traffic_received(uint8_t ch) {
  history_put(ch);
  log_put(ch);
  window_put(ch);
}

void traffic_queued(uint8_t ch) { window_put(ch); }

void traffic_sent(uint8_t ch) {
  log_put(ch);
  monitor_put(ch);
}

void traffic_idle() { monitor_put(kIdleMarker); }

void traffic_receive_begins() { history_wipe(); }

void traffic_switched(uint8_t indicator) {
  monitor_clear();
  tx_indicator(indicator);
}
