// The clock in the title row: the calendar read on the tick, shown in text
// VRAM row 0 from column 50 on, and kept as text for transmit mode.
//
//   ClockText  "YYYY-MM-DD hh:mm:ss$", the reading last shown
#pragma once
#include <cstdint>

constexpr int kClockTextBytes = 20;  // "YYYY-MM-DD hh:mm:ss$"
constexpr int kClockTimeIndex = 11;  // where the time part starts

extern char ClockText[kClockTextBytes];
extern uint8_t ShownSeconds;  // BCD seconds of the reading last shown
extern uint8_t CalendarBuffer[6];

// Reads the calendar; a new second is written into ClockText and VRAM.
void clock_update();
uint8_t clock_seconds();        // the BCD seconds the clock last showed
const char* clock_text();       // the date, up to the first space
const char* clock_time_text();  // the time, up to the "$"
void clock_reset();
