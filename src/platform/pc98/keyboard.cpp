/*
 * Turns key presses into bytes in a ring queue and keeps the function-key block that says what a
 * function key types. press looks the string up at the moment of the press, so write_block changes
 * later presses but not bytes already queued; read takes the bytes out in order.
 */
#include "platform/pc98/keyboard.h"

#include <cstring>

namespace pc98 {
namespace {

constexpr const char* kDefaultStrings[kFunctionKeys] = {
    "\x1BS", "\x1BT", "\x1BU", "\x1BV", "\x1BW", "\x1B" "E", "\x1BJ", "\x1BP", "\x1BQ", "\x1BZ",
    "dir a:\r", "dir b:\r", "copy ", "del ", "ren ", "chkdsk a:\r", "chkdsk b:\r", "type ",
    "date\r", "time\r",
};

struct EditingDefault {
  EditingKey key;
  uint8_t code;
};
constexpr EditingDefault kEditingDefaults[] = {
    {kKeyDel, 0x7F}, {kKeyUp, 0x0B}, {kKeyLeft, 0x08}, {kKeyRight, 0x0C}, {kKeyDown, 0x0A},
    {kKeyHomeClr, 0x1A},
};

}  // namespace

void Keyboard::write_block(const uint8_t* block) {
  std::memcpy(block_, block, sizeof block_);
  if (on_block_written) on_block_written();
}

void Keyboard::reset() {
  head_ = count_ = dropped_ = 0;
  std::memset(block_, 0, sizeof block_);
  // The strings go in without their 0 byte; the block cleared above ends them.
  for (int i = 0; i < kFunctionKeys; ++i)
    std::memcpy(block_ + i * kFunctionKeyEntryBytes, kDefaultStrings[i], std::strlen(kDefaultStrings[i]));
  for (const auto& d : kEditingDefaults)
    block_[kEditingKeysOffset + d.key * kEditingKeyEntryBytes] = d.code;
}

void Keyboard::press(const host::KeyPress& key) {
  const uint8_t* text = &key.value;
  int length = 1;
  if (key.kind == host::KeyPress::kFunction) {
    if (key.value < 1 || key.value > kFunctionKeys) return;
    const uint8_t* entry = block_ + (key.value - 1) * kFunctionKeyEntryBytes;
    // A labelled entry has its string from byte 6, so at most 10 bytes; otherwise it may fill all
    // 16 with no 0 at the end.
    const int skip = entry[0] == kFunctionKeyLabelled ? 6 : 0;
    text = entry + skip;
    length = 0;
    while (skip + length < kFunctionKeyEntryBytes && text[length] != 0) ++length;
    if (length == 0) return;
  }
  if (count_ + length > kKeyQueueBytes) {
    ++dropped_;
    return;
  }
  // The index wraps: with head_ 1020 and count_ 3, two bytes go to 1023 and 0.
  for (int i = 0; i < length; ++i) queue_[(head_ + count_ + i) % kKeyQueueBytes] = text[i];
  count_ += length;
}

uint8_t Keyboard::read() {
  if (count_ == 0) return 0;
  const uint8_t byte = queue_[head_];
  head_ = (head_ + 1) % kKeyQueueBytes;
  --count_;
  return byte;
}

}  // namespace pc98
