// Morse cues on the beeper, and the waits on the clock.
#pragma once
#include <cstdint>

extern int16_t MorseSpeed;  // length factor of the time unit; 0 silences every cue

void morse_char(const char* character);  // one character, as a one-character text
void morse_element(int kind);            // 0 word gap, 1 dit, 2 element gap, 3 dah, 4 letter gap
void morse_unit();
void wait_time_of_day(int16_t count);    // count changes of the DOS time of day
void wait_seconds(int16_t count);        // count changes of clock_seconds(); needs the tick
void morse_reset();                      // start values
