// The escape sequences terminals send for keys, read without terminfo: the
// bytes after ESC, as xterm, tmux, rxvt, the Linux console and VT100s send
// them.  Used for the keys before ncurses takes the terminal, and after it
// for every sequence its terminfo entry does not know (TERM=vt100 or linux
// and F5, F10 or SHIFT+F keys), so that no tail of a sequence ("[15~",
// "1;2Q") is ever typed into the program.
//
//   ESC [ A B C D      cursor up, down, right, left   0Bh 0Ah 0Ch 08h
//   ESC [ H, ESC [ 1 ~, ESC [ 7 ~    HOME             1Ah
//   ESC [ 3 ~          DEL                            7Fh
//   ESC O P..S, ESC [ P..S, ESC [ 1 1..1 5 ~, 1 7..2 1 ~   F1..F10
//   ESC [ [ A..E       F1..F5 (Linux console)
//   ESC [ 2 3..3 4 ~   SHIFT+F1..F10 where the shift makes F11..F20
//                      (Linux console, rxvt): 23 24 25 26 28 29 31 32 33 34
//   ";2" after the number (ESC [ 1 ; 2 P, ESC [ 1 5 ; 2 ~): SHIFT
// Anything else that is a whole sequence (other keys, other modifiers) is
// unknown: the caller drops it and says so.
#pragma once
#include <cstdint>
#include <string>

#include "platform/host/keys.h"

namespace host {

struct KeySequence {
  enum Result : uint8_t { kKey, kUnknown, kIncomplete } result = kIncomplete;
  int length = 0;  // bytes taken from those after ESC
  KeyPress key{};
};

// `bytes` are those after an ESC, `n` of them (n >= 1, bytes[0] '[' or 'O').
KeySequence decode_key_sequence(const uint8_t* bytes, int n);
// "ESC [ 1 5 ; 5 ~": the sequence as a notice shows it.
std::string describe_key_sequence(const uint8_t* bytes, int n);

}  // namespace host
