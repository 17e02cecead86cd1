// Text-VRAM windows and status lines: the traffic window, the monitor line,
// the [TXDATA] indicator and the clock, written straight into the character
// plane; RxHistory, the received text that the his-call capture scans.
//
//   VRAM row 0,  columns 50..68  offsets  100..137   the clock
//   VRAM rows 1..21              offsets  160..3519  the traffic window
//   VRAM row 23, columns 1..15   offsets 3682..3711  the [TXDATA] indicator
//   VRAM row 23, columns 15..79  offsets 3710..3839  the monitor line
//
// A cell is written as (code, 0); the attribute plane is never touched.
#pragma once
#include <cstdint>

constexpr uint8_t kCursorMark = 0x87;       // a block: where the next character goes
constexpr int kRxHistoryChars = 2001;       // then a NUL
constexpr int kClockTextBytes = 20;         // "YYYY-MM-DD hh:mm:ss$"
constexpr int kClockTimeIndex = 11;         // where the time part starts
constexpr int kWindowSaveBytes = 3360;      // rows 1..21, character plane

struct CursorPosition {
  uint16_t column;  // a byte offset within the row: 0, 2, ..., 158
  uint16_t row;     // VRAM row 1..21
};

extern CursorPosition WindowCursor;
extern char ClockText[kClockTextBytes];
extern uint8_t ShownSeconds;  // BCD seconds of the reading last shown
extern uint8_t CalendarBuffer[6];
extern char RxHistory[kRxHistoryChars + 1];
extern uint8_t WindowSaveBuffer[kWindowSaveBytes];

void window_home();
void window_put(uint8_t ch);
void monitor_put(uint8_t ch);
void monitor_clear();
void tx_indicator(uint8_t flag);  // 0 "[TXDATA]", else blanks
void clock_update();
void history_put(uint8_t ch);
void history_rewind(const char** scan);
void window_save();
void window_restore();
void popup_text(const char* text, int16_t column, int16_t row);
void windows_reset();
