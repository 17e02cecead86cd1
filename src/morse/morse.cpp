// Morse cues on the beeper: a character is a string of dits and dahs, each
// element timed by a counted loop of time units.  The beeper is bit 3 of the
// system 8255's port C, switched by its bit set/reset commands at 37h.
#include "morse/morse.h"

#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/ports.h"
#include "screen/clock.h"

int16_t MorseSpeed = 5;

namespace {

constexpr uint16_t kSystemPortControl = 0x37;
constexpr uint8_t kBeeperOn = 0x06;   // port C bit 3 reset: the beeper sounds
constexpr uint8_t kBeeperOff = 0x07;  // port C bit 3 set

enum : int { kWordGap = 0, kDit = 1, kElementGap = 2, kDah = 3, kLetterGap = 4 };
constexpr int kUnits[5] = {1400, 200, 200, 600, 600};

struct MorseCode {
  char character;
  const char* elements;  // '.' dit, '-' dah
};
const MorseCode kCodes[] = {
    {'3', "...--"}, {'7', "--..."}, {'B', "-..."}, {'C', "-.-."}, {'E', "."},
    {'G', "--."},   {'K', "-.-"},   {'N', "-."},   {'P', ".--."}, {'Q', "--.-"},
    {'R', ".-."},   {'T', "-"},     {'Y', "-.--"},
};

const char* find_code(char c) {
  for (const MorseCode& code : kCodes) {
    if (code.character == c) return code.elements;
  }
  return nullptr;
}

void units(int count) {
  for (int i = 0; i < count; ++i) morse_unit();
}

// A hundredth of a second in counts of the counted loop.
constexpr uint32_t kCountsPerHundredth = static_cast<uint32_t>(10'000'000 / kCountNanoseconds);

}  // namespace

void morse_unit() {
  // Formed in 16 bits as the original loop limit: a negative speed gives a
  // long unit, and 2185 and up wrap round.
  const uint16_t limit = static_cast<uint16_t>(30 * MorseSpeed);
  cpu_count_delay(limit);
}

void morse_element(int kind) {
  if (MorseSpeed == 0) return;
  if (kind < kWordGap || kind > kLetterGap) return;
  if (kind == kDit || kind == kDah) {
    outp(kSystemPortControl, kBeeperOn);
    units(kUnits[kind]);
    outp(kSystemPortControl, kBeeperOff);
  } else {
    outp(kSystemPortControl, kBeeperOff);
    units(kUnits[kind]);
  }
}

void morse_char(const char* character) {
  char c = character[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c == ' ') {
    morse_element(kWordGap);
    return;
  }
  const char* elements = find_code(c);
  if (!elements) return;
  for (const char* e = elements; *e; ++e) {
    morse_element(*e == '.' ? kDit : kDah);
    morse_element(e[1] ? kElementGap : kLetterGap);
  }
}

void wait_time_of_day(int16_t count) {
  DosTime last = dos_get_time();
  for (int16_t i = 0; i < count; ++i) {
    for (;;) {
      const DosTime now = dos_get_time();
      if (now.second != last.second || now.minute != last.minute || now.hour != last.hour) {
        last = now;
        break;
      }
      // Sleep through the rest of this second instead of polling it.
      const uint32_t left = now.hundredths < 100 ? 100u - now.hundredths : 1u;
      cpu_count_delay(left * kCountsPerHundredth);
    }
  }
}

void wait_seconds(int16_t count) {
  if (count < 0) return;
  for (int16_t i = 0; i < count; ++i) {
    const uint8_t last = clock_seconds();
    while (clock_seconds() == last) cpu_idle();  // the tick's clock refresh changes it
  }
}

void morse_reset() { MorseSpeed = 5; }
