// The ITA2 (Baudot-Murray) teleprinter code as an RTTY TNC puts it on the
// air: five-bit codes in two shifts, letters and figures.
//
//   code  letters  figures      code  letters  figures
//   00    (blank)  (blank)      10    T        5
//   01    E        3            11    Z        +
//   02    LF       LF           12    L        )
//   03    A        -            13    W        2
//   04    space    space        14    H        (national)
//   05    S        '            15    Y        6
//   06    I        8            16    P        0
//   07    U        7            17    Q        1
//   08    CR       CR           18    O        9
//   09    D        (WRU)        19    B        ?
//   0A    R        4            1A    G        (national)
//   0B    J        (bell)       1B    FIGS     FIGS
//   0C    N        ,            1C    M        .
//   0D    F        (national)   1D    X        /
//   0E    C        :            1E    V        =
//   0F    K        (            1F    LTRS     LTRS
//
// The national, WRU and bell positions carry nothing here.  The encoder
// sends a shift code only when the character needs the other shift (space,
// CR and LF exist in both); a CR becomes CR LF, as TNCs send a line end.
// Lower-case letters go as capitals; every other character is not carried.
//
// Unshift on space: many receivers fall back to letters on every space, so
// "599 001" sent as FIGS 5 9 9 space 0 0 1 prints "599 PPQ" there.  A
// sender that re-sends the shift after a space in figures reaches both kinds
// of receiver; the decoder can be either kind.
#pragma once
#include <cstdint>

namespace modem {

constexpr uint8_t kItaLf = 0x02;
constexpr uint8_t kItaSpace = 0x04;
constexpr uint8_t kItaCr = 0x08;
constexpr uint8_t kItaFigs = 0x1B;
constexpr uint8_t kItaLtrs = 0x1F;

class Ita2Encoder {
 public:
  // After a space sent in figures, the next character carries its shift
  // again, whichever it is.
  void set_shift_after_space(bool on) { shift_after_space_ = on; }
  // Back to letters, nothing queued; then the LTRS that opens every
  // transmission, so the far decoder starts in step.
  void start();
  // Queues the codes for one character; false (nothing queued) when ITA2
  // cannot carry it.
  bool feed(uint8_t ch);
  // The next queued code; false when none is queued.
  bool next(uint8_t* code);
  // What goes out when nothing is queued: LTRS, which also sets the shift.
  uint8_t idle();
  bool empty() const { return count_ == 0; }

 private:
  void push(uint8_t code);
  uint8_t queue_[3] = {};  // a shift, a character, an LF: never more
  int head_ = 0, count_ = 0;
  bool figures_ = false;
  bool shift_known_ = true;  // the far receiver's shift is figures_
  bool shift_after_space_ = false;
};

class Ita2Decoder {
 public:
  // A space returns to letters (unshift on space).
  void set_unshift_on_space(bool on) { unshift_on_space_ = on; }
  void reset() { figures_ = false; }
  // The character for one code, or -1 for a shift or an empty position.
  int decode(uint8_t code);

 private:
  bool figures_ = false;
  bool unshift_on_space_ = false;
};

}  // namespace modem
