// Text-VRAM windows and status lines: the traffic window, the monitor line
// and the [TXDATA] indicator, written straight into the character plane.
//
//   VRAM row 0,  columns 50..68  offsets  100..137   the clock (screen/clock)
//   VRAM rows 1..21              offsets  160..3519  the traffic window
//   VRAM row 23, columns 1..15   offsets 3682..3711  the [TXDATA] indicator
//   VRAM row 23, columns 15..79  offsets 3710..3839  the monitor line
//
// A cell is written as (code, 0); the attribute plane is never touched.
#pragma once
#include <cstdint>

constexpr uint8_t kCursorMark = 0x87;       // a block: where the next character goes
constexpr int kWindowSaveBytes = 3360;      // rows 1..21, character plane

struct CursorPosition {
  uint16_t column;  // a byte offset within the row: 0, 2, ..., 158
  uint16_t row;     // VRAM row 1..21
};

extern CursorPosition WindowCursor;
extern uint8_t WindowSaveBuffer[kWindowSaveBytes];

void window_home();
void window_put(uint8_t ch);
void window_dashes();  // a full row of "-", as every separator draws it
void monitor_put(uint8_t ch);
void monitor_clear();
void tx_indicator(uint8_t flag);  // 0 "[TXDATA]", else blanks
void window_save();
void window_restore();
// The characters of a "$"-ended text as cells from VRAM byte `offset` on.
void put_dollar_text(int offset, const char* text);
void popup_text(const char* text, int16_t column, int16_t row);
void windows_reset();
