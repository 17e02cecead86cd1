// DOS names and times as the DOS kernel handles them: names compared without
// regard to case, device names, the 8.3 form of a host name, find's search
// template, and the packed date and time words.
#pragma once
#include <cstdint>
#include <ctime>

namespace pc98 {

bool dos_same_name(const char* a, const char* b);  // equal without regard to case
// CON, NUL, PRN, AUX in any case, with or without one trailing ':'.
bool dos_device_named(const char* name, const char* device);
// The 8.3 form of a host name, upper case, or false when it has none.
bool dos_name(const char* host, char out[13]);
// A search pattern as DOS keeps it: 8 + 3 characters, blank-padded, '*'
// turned into '?' up to the end of its part.
void dos_search_template(const char* pattern, char out[12]);
bool dos_template_matches(const char* tmpl, const char* name83);
// DOS date and time words; dates outside 1980..2107 clamp to the nearest end.
void dos_time_words(int year, int month, int day, int hour, int minute, int second, uint16_t* date,
                    uint16_t* time);
// The words of a host time, in local time.
void dos_host_time_words(time_t t, uint16_t* date, uint16_t* time);

}  // namespace pc98
