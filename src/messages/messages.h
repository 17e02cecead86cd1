// The message tables and the message-file menu.
#pragma once
#include <cstdint>

constexpr int kSlotCount = 27;
constexpr int kSlotBytes = 128;
constexpr int kLongMessageCount = 10;
constexpr int kLongMessageBytes = 1024;

extern char MessageSlots[kSlotCount][kSlotBytes];
extern char LongMessages[kLongMessageCount][kLongMessageBytes];

void default_messages(const char* call);
int16_t message_menu(char* default_name);  // -1 leave, 0 loaded, 1 nothing loaded
void messages_reset();
