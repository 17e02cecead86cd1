// DOS names and time words: plain functions over strings and numbers.
#include "platform/pc98/dos_names.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>

namespace pc98 {
namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Characters DOS allows in a file name, besides letters and digits.  Bytes
// from 80h up are left out: a host name in UTF-8 would show as nonsense on
// the PC-98 screen.
bool dos_name_char(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return c != '\0' && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

}  // namespace


bool dos_same_name(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (upper(*a) != upper(*b)) return false;
  return *a == *b;
}

// CON, NUL, PRN, AUX in any case, with or without one trailing ':'.
bool dos_device_named(const char* name, const char* device) {
  size_t n = std::strlen(name);
  if (n > 0 && name[n - 1] == ':') --n;
  return n == std::strlen(device) && std::equal(name, name + n, device,
                                                [](char a, char b) { return upper(a) == b; });
}

// The 8.3 form of a host name, upper case, or false when it has none: one to
// eight name characters, optionally a dot and one to three more.
bool dos_name(const char* host, char out[13]) {
  const char* dot = std::strchr(host, '.');
  const size_t base = dot ? static_cast<size_t>(dot - host) : std::strlen(host);
  const size_t ext = dot ? std::strlen(dot + 1) : 0;
  if (base < 1 || base > 8 || (dot && (ext < 1 || ext > 3))) return false;
  for (size_t i = 0; i < base; ++i)
    if (!dos_name_char(host[i])) return false;
  for (size_t i = 0; i < ext; ++i)
    if (!dos_name_char(dot[1 + i])) return false;
  size_t n = 0;
  for (const char* p = host; *p; ++p) out[n++] = upper(*p);
  out[n] = '\0';
  return true;
}

// A search pattern as DOS keeps it: 8 + 3 characters, blank-padded, '*'
// turned into '?' up to the end of its part.  Name parts longer than 8 or 3
// are cut, as DOS cuts them.
void dos_search_template(const char* pattern, char out[12]) {
  std::memset(out, ' ', 11);
  out[11] = '\0';
  const char* p = pattern;
  for (int i = 0; *p && *p != '.'; ++p) {
    if (*p == '*') {
      for (; i < 8; ++i) out[i] = '?';
    } else if (i < 8) {
      out[i++] = upper(*p);
    }
  }
  if (*p == '.') ++p;
  for (int i = 0; *p; ++p) {
    if (*p == '*') {
      for (; i < 3; ++i) out[8 + i] = '?';
    } else if (i < 3) {
      out[8 + i++] = upper(*p);
    }
  }
}

bool dos_template_matches(const char* tmpl, const char* name83) {
  char form[11];
  std::memset(form, ' ', sizeof form);
  const char* dot = std::strchr(name83, '.');
  const size_t base = dot ? static_cast<size_t>(dot - name83) : std::strlen(name83);
  std::memcpy(form, name83, base);
  if (dot) std::memcpy(form + 8, dot + 1, std::strlen(dot + 1));
  for (int i = 0; i < 11; ++i)
    if (tmpl[i] != '?' && tmpl[i] != form[i]) return false;
  return true;
}

// DOS date and time words.  DOS dates run from 1980 to 2107; a time
// outside clamps to the nearest end.
void dos_time_words(int year, int month, int day, int hour, int minute, int second, uint16_t* date,
               uint16_t* time) {
  if (year < 1980) {
    *date = (1 << 5) | 1;
    *time = 0;
  } else if (year > 2107) {
    *date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    *time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
  } else {
    *date = static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
    // A leap second (60) would spill into the minutes.
    *time = static_cast<uint16_t>((hour << 11) | (minute << 5) | std::min(second, 59) / 2);
  }
}

// The words of a host time, in local time.
void dos_host_time_words(time_t t, uint16_t* date, uint16_t* time) {
  tm lt{};
  if (!localtime_r(&t, &lt)) {
    dos_time_words(t < 0 ? 0 : INT_MAX, 1, 1, 0, 0, 0, date, time);
    return;
  }
  dos_time_words(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, date, time);
}

}  // namespace pc98
