// Text snapshots of the text screen, for tests and the scenario runner's
// screen file.
//
// snapshot_text: 25 lines of the 80 cells as UTF-8, each ended by '\n'.
// Codes 00h and 20h are spaces; a double-byte pair is its one glyph; half of
// a pair without its other half is a space.
//
// snapshot_attributes: 25 lines of 80 characters and '\n', one character a
// cell, from attribute_code():
//                      black red green yellow blue magenta cyan white
//   plain                k    r    g     y     b     m      c    w
//   reverse              K    R    G     Y     B     M      C    W
//   blink                0    1    2     3     4     5      6    7
//   blink reverse        )    !    @     #     $     %      ^    &
//   underline            a    d    e     f     h     i      j    l
//   underline reverse    A    D    E     F     H     I      J    L
//   underline blink      n    o    p     q     s     t      u    v
//   underline blink rev  N    O    P     Q     S     T      U    V
//   secret (not visible) .
// The digits are the colours' SGR numbers less 30; the vertical-line bit is
// not shown.
#pragma once
#include <cstdint>
#include <string>

#include "platform/pc98/text_screen.h"

namespace pc98 {

std::string snapshot_text(const TextScreen& screen);
std::string snapshot_attributes(const TextScreen& screen);
char attribute_code(uint8_t attribute);
// The colour bits of an attribute as an SGR colour index, 0 black .. 7 white.
int attribute_colour(uint8_t attribute);

}  // namespace pc98
