// Transmit mode: typed keys, stored messages, the date, the time and text
// files queued for the TNC until a backslash ends the transmission.
//
// Waiting for a key, the mode tests for one and polls the log in between,
// so a long transmission never fills the log buffer.  A file longer than
// TxRing is queued as the tick makes room; while the mode waits for room it
// keeps reading keys: ESC abandons the rest of the file (what is queued
// still goes out), any other key is kept in TypeAhead and acted on after
// the file, in the order typed, as if it had waited in the keyboard buffer.
#include <cstdio>

#include "common/codes.h"
#include "link/link.h"
#include "link/log.h"
#include "link/pump.h"
#include "messages/config.h"
#include "messages/layout.h"
#include "messages/messages.h"
#include "messages/picker.h"
#include "modes/modes.h"
#include "morse/morse.h"
#include "platform/cpu.h"
#include "platform/dos.h"
#include "screen/clock.h"
#include "screen/console_out.h"
#include "screen/input.h"
#include "screen/mute.h"
#include "screen/windows.h"

namespace {

constexpr int kTabSpaces = 4;
constexpr int kFileNameBytes = 256;  // a whole typed line: paths are longer than DOS names
// The most one tx_send_char puts into TxRing: a folding CR and the four
// bytes of a backslash.
constexpr uint16_t kMostPerChar = 5;
constexpr int kTypeAheadKeys = 16;

const char* const kSlotEnd = &MessageSlots[0][0] + sizeof MessageSlots;
const char* const kLongMessageEnd = &LongMessages[0][0] + sizeof LongMessages;

// Keys read while a file waited for room in TxRing.
uint8_t TypeAhead[kTypeAheadKeys];
int16_t TypeAheadCount = 0;
int16_t TypeAheadNext = 0;

void type_ahead_clear() {
  TypeAheadCount = 0;
  TypeAheadNext = 0;
}

bool key_ready() { return TypeAheadNext < TypeAheadCount || dos_key_waiting(); }

uint8_t take_key() {
  if (TypeAheadNext < TypeAheadCount) {
    const uint8_t key = TypeAhead[TypeAheadNext++];
    if (TypeAheadNext == TypeAheadCount) type_ahead_clear();
    return key;
  }
  return dos_read_key();
}

// Between keys: the log written, what the TNC holds back told.
void poll() {
  log_poll();
  tx_tell_held();
}

// The key loop's wait: the key test idles until the next event.
uint8_t wait_key() {
  while (!key_ready()) poll();
  return take_key();
}

void separator() {
  window_put(kCr);
  window_dashes();
}

// Sends a stored text up to its terminator or through its backslash.
int16_t send_text(const char* text, const char* table_end) {
  for (const char* p = text; p < table_end && *p; ++p) {
    uint8_t ch = static_cast<uint8_t>(*p);
    if (ch == kLf) ch = kCr;
    ch = upper(ch);
    tx_send_char(ch);
    if (ch == kBackslash) return 1;
  }
  return 0;
}

void send_until(const char* text, char end) {
  for (const char* p = text; *p && *p != end; ++p) tx_send_char(static_cast<uint8_t>(*p));
  tx_send_char(' ');
}

// Waits until one more character fits into TxRing without tx_put waiting.
// Returns false when ESC asked to abandon the file.
bool room_for_file() {
  while (kTxRingBytes - 1 - tx_pending() < kMostPerChar) {
    poll();
    if (TypeAheadCount == kTypeAheadKeys) {
      cpu_idle();  // keys wait in the keyboard buffer; ESC behind them is seen later
      continue;
    }
    if (!dos_key_waiting()) continue;
    const uint8_t key = dos_read_key();
    if (key == kEsc) return false;
    TypeAhead[TypeAheadCount++] = key;
  }
  return true;
}

bool file_char(uint8_t ch) {
  if (!room_for_file()) return false;
  tx_send_char(ch);
  return true;
}

}  // namespace

// The wait for the end of a transmission: TxRing empty and the character
// already in OutFifo written to the USART, so that nothing is cut off when
// the link goes back to receive.  Keys typed meanwhile are lost.
void transmit_drain() {
  type_ahead_clear();
  while (tx_unsent() != 0) {
    poll();
    if (dos_key_waiting()) dos_read_key();
  }
}


int16_t transmit_mode() {
  int16_t end = 0;
  type_ahead_clear();
  morse_char("T");
  log_mode_banner(kTxBanner, LogFile);
  for (;;) {
    const uint8_t key = wait_key();
    if (key == kBackslash) {
      tx_send_char(key);
      break;
    }
    switch (key) {
      case kCtrlA: end = send_slot(0); break;
      case kCtrlE: case kCtrlG: case kCtrlH: case kTab: case kLf: case kCtrlK: case kCtrlL:
      case kCtrlO: case kCtrlQ: case kCtrlR: case kCtrlU: case kCtrlV: case kCtrlW: case kCtrlX: case kCtrlY:
        end = send_slot(key);
        break;
      case kCtrlD: send_until(clock_text(), ' '); break;
      case kCtrlT: send_until(clock_time_text(), '$'); break;
      case kCtrlF: send_file(); break;
      case '!':
        link_transmit();
        separator();
        break;
      case '|': end = send_long_message(message_picker()); break;
      case kCtrlB: case kCtrlN: case kCtrlP: case kCtrlS: case kCtrlZ: case kEsc: break;
      default: tx_send_char(upper(key)); break;
    }
    poll();
    if (end == 1) break;
  }
  transmit_drain();
  morse_char("R");
  separator();
  log_flush();
  return 0;
}

int16_t send_slot(int16_t slot) { return send_text(MessageSlots[slot], kSlotEnd); }

int16_t send_long_message(int16_t key) {
  if (key < '0' || key > '9') return -1;
  return send_text(LongMessages[key - '0'], kLongMessageEnd);
}

void send_file() {
  static char name[kFileNameBytes];
  console_mute(kMuteOff);
  goto_xy(0, 23);
  set_color(kAttrUnderline, ScreenColors.line24);
  std::fprintf(dos_stdout, "INPUT FILE NAME :             ");
  goto_xy(17, 23);
  read_line(name, kFileNameBytes);
  goto_xy(0, 23);
  set_color(kAttrReverse, ScreenColors.line23);
  std::fprintf(dos_stdout, "%s", Ruler);
  goto_xy(0, 10);
  set_color(kAttrNormal, ScreenColors.line1);
  console_mute(kMuteOn);

  FILE* file = dos_fopen(name, "rb");
  if (!file) return;
  int c;
  uint8_t previous = 0;
  while ((c = std::fgetc(file)) != EOF) {
    const uint8_t ch = upper(static_cast<uint8_t>(c));
    bool abandoned = false;
    if (ch == kTab) {
      for (int i = 0; i < kTabSpaces && !abandoned; ++i) abandoned = !file_char(' ');
    } else if (ch == kLf) {
      // A Linux line end: the LF alone ends the line as CR LF would.
      if (previous != kCr) abandoned = !file_char(kCr);
    } else if (ch != kCtrlZ) {
      abandoned = !file_char(ch);
    }
    if (abandoned) break;
    previous = ch;
    poll();
  }
  std::fclose(file);
}
