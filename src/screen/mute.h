// Muting of the standard output and printer streams by handle duplication.
#pragma once
#include <cstdint>

constexpr int16_t kMuteOn = 1;   // standard output to NUL
constexpr int16_t kMuteOff = 0;  // back to the console

int16_t console_mute(int16_t on);
int16_t printer_mute(int16_t on);
int16_t disk_space_low();          // 1 when the default drive has under 100000 bytes free
void mute_reset();
