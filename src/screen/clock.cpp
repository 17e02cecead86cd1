// The title-row clock, updated from the tick: no DOS, no console.
#include "screen/clock.h"

#include <cstring>

#include "platform/bios.h"
#include "screen/windows.h"

// There is no terminating zero: readers must stop at the "$".
char ClockText[kClockTextBytes] = {'1', '9', '8', '9', '-', '0', '1', '-', '0', '1',
                                   ' ', '0', '0', ':', '0', '0', ':', '0', '0', '$'};
uint8_t ShownSeconds = 0xFF;  // no reading shown yet
// Year, month, day, hour, minute, second; BCD except the month, which sits in the high nibble as a
// plain number.
uint8_t CalendarBuffer[6];

namespace {

constexpr int kClockStart = 100;  // row 0, column 50

// Writes two digits, one for each nibble: 0x47 becomes "47".
void put_bcd(int index, uint8_t value) {
  ClockText[index] = static_cast<char>('0' + (value >> 4));
  ClockText[index + 1] = static_cast<char>('0' + (value & 0x0F));
}

}  // namespace

void clock_update() {
  bios_calendar_read(CalendarBuffer);
  // Ticks within the second already shown end here, before any text or VRAM is written. The reset
  // value 0xFF is no BCD second, so the first valid reading is drawn.
  if (CalendarBuffer[5] == ShownSeconds) return;
  ShownSeconds = CalendarBuffer[5];
  put_bcd(17, CalendarBuffer[5]);
  put_bcd(14, CalendarBuffer[4]);
  put_bcd(11, CalendarBuffer[3]);
  put_bcd(8, CalendarBuffer[2]);
  put_bcd(2, CalendarBuffer[0]);
  // The calendar keeps two digits of the year: 80..99 are 19xx, 00..79 20xx.
  const bool nineteen = CalendarBuffer[0] >= 0x80;
  ClockText[0] = nineteen ? '1' : '2';
  ClockText[1] = nineteen ? '9' : '0';
  // Binary, not BCD, hence the division below: 0xC0 gives 12.
  const int month = CalendarBuffer[1] >> 4;
  ClockText[5] = static_cast<char>('0' + month / 10);
  ClockText[6] = static_cast<char>('0' + month % 10);
  put_dollar_text(kClockStart, ClockText);
}

uint8_t clock_seconds() { return ShownSeconds; }
// Points into the live buffer, so the text changes with the next clock_update.
const char* clock_text() { return ClockText; }
const char* clock_time_text() { return ClockText + kClockTimeIndex; }

void clock_reset() {
  static const char kStart[] = "1989-01-01 00:00:00$";
  // Copies 20 bytes, leaving out the literal's terminating zero. VRAM keeps the old reading until
  // the next update.
  std::memcpy(ClockText, kStart, kClockTextBytes);
  ShownSeconds = 0xFF;
  std::memset(CalendarBuffer, 0, sizeof CalendarBuffer);
}
