// The keyboard as MS-DOS on the PC-9801 gives it to a program: a queue of
// key codes, and the function-key block that decides what a function key
// types.
//
// Function-key block (kFunctionKeyBlockBytes, read and written whole by the
// function-key service):
//     0..159  F1..F10, 16 bytes each
//   160..319  SHIFT+F1..SHIFT+F10, 16 bytes each
//             an entry whose byte 0 is FEh holds a 5-character label in
//             bytes 1..5 and the string in bytes 6..15; any other entry is
//             the string itself; a string ends at a 0 byte or the entry's end
//   320..385  the editing keys, 6 bytes each, a string in the same way:
//             ROLL UP, ROLL DOWN, INS, DEL, UP, LEFT, RIGHT, DOWN, HOME/CLR,
//             HELP, SHIFT+HOME/CLR
//   386..399  unused, 0
// Defaults after reset: the MS-DOS strings for F1..F10 (ESC S, ESC T, ESC U,
// ESC V, ESC W, ESC E, ESC J, ESC P, ESC Q, ESC Z) and SHIFT+F1..F10 ("dir
// a:" CR, "dir b:" CR, "copy ", "del ", "ren ", "chkdsk a:" CR, "chkdsk b:"
// CR, "type ", "date" CR, "time" CR), unlabelled; DEL 7Fh, UP 0Bh, LEFT 08h,
// RIGHT 0Ch, DOWN 0Ah, HOME/CLR 1Ah; the other editing keys empty.
//
// The editing keys reach the queue from the host as their bytes; their
// entries are kept for the program to read and write back.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/bios.h"
#include "platform/host/keys.h"

namespace pc98 {

constexpr int kKeyQueueBytes = 1024;
constexpr int kFunctionKeyEntryBytes = 16;
constexpr int kFunctionKeys = 20;  // F1..F10, SHIFT+F1..SHIFT+F10
constexpr int kEditingKeysOffset = kFunctionKeys * kFunctionKeyEntryBytes;  // 320
constexpr int kEditingKeyEntryBytes = 6;
constexpr int kEditingKeys = 11;
constexpr uint8_t kFunctionKeyLabelled = 0xFE;

enum EditingKey : int {
  kKeyRollUp, kKeyRollDown, kKeyIns, kKeyDel, kKeyUp, kKeyLeft, kKeyRight, kKeyDown,
  kKeyHomeClr, kKeyHelp, kKeyShiftHomeClr,
};
static_assert(kEditingKeysOffset + kEditingKeys * kEditingKeyEntryBytes <= kFunctionKeyBlockBytes);

class Keyboard {
 public:
  Keyboard() { reset(); }

  // Empty queue, default function-key block.
  void reset();

  // A byte goes into the queue; a function key 1..20 puts its whole string
  // there.  What does not fit into the queue is dropped: a string that
  // does not fit as a whole is dropped whole.
  void press(const host::KeyPress& key);
  bool waiting() const { return count_ > 0; }
  int queued() const { return count_; }
  uint8_t read();  // 0 when the queue is empty
  int dropped() const { return dropped_; }  // key presses lost to a full queue

  uint8_t* block() { return block_; }
  const uint8_t* block() const { return block_; }
  // The function-key service's write; the host hears of it (his call on F1).
  void write_block(const uint8_t* block);
  std::function<void()> on_block_written;

 private:
  uint8_t queue_[kKeyQueueBytes];
  int head_ = 0;
  int count_ = 0;
  int dropped_ = 0;
  uint8_t block_[kFunctionKeyBlockBytes];
};

}  // namespace pc98
