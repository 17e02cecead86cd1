// The message tables, the message-file menu and the message-file loader.
//
// A message file (*.rty, text) is read in lines of at most 127 characters;
// at the top level a line's first character decides what it is:
//   ;        comment
//   C c      CQ section: text lines up to a line beginning "CQ END"
//   M m      long-message section, digit at the 4th character: text lines up
//            to a line beginning "MES"
//   F f      key section, key number at the 5th and 6th characters: one line
//   S s      slot section, slot letter at the 6th character: one line
// The line after the first line beginning "TITLE" is the file's title in the
// menu; the loader judges those two lines like any others.
#include "messages/messages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "messages/config.h"
#include "messages/fkeys.h"
#include "messages/layout.h"
#include "messages/number.h"
#include "morse/morse.h"
#include "platform/dos.h"
#include "screen/console_out.h"
#include "screen/input.h"

char MessageSlots[kSlotCount][kSlotBytes];
char LongMessages[kLongMessageCount][kLongMessageBytes];

namespace {

constexpr int kLineBytes = 128;       // one read takes at most 127 characters
constexpr int kCqTextMax = 500;       // entries 0..3 hold the CQ text
constexpr int kSlotTextMax = 80;      // a slot section's text; bytes 80..127 stay zero
constexpr int kKeyStringMax = 15;     // a function key's string
constexpr int kKeyEntryBytes = 16;
constexpr int kLineBufferSlot = 26;   // the loader's line buffer
constexpr int kAnswerBytes = 50;      // the menu answer: at most 49 characters
constexpr int kListShown = 8;
constexpr int kListFirst = 1, kListLast = 63;  // entries 0 and 64 stay empty
constexpr int kListEntries = 65;

struct MessageFileEntry {
  char name[16];   // 8.3, at most 12 characters
  uint16_t date;   // DOS date word
  uint16_t time;   // DOS time word
};
MessageFileEntry MessageFileList[kListEntries];

char* const LineBuffer = MessageSlots[kLineBufferSlot];

bool read_file_line(FILE* file) { return std::fgets(LineBuffer, kLineBytes, file) != nullptr; }

// The date word times 100000 plus the time word needs more than 32 bits from
// 2064 on (date words from 42950 up).
uint64_t sort_key(const MessageFileEntry& entry) {
  return static_cast<uint64_t>(entry.date) * 100000u + entry.time;
}

int newer_first(const void* a, const void* b) {
  uint64_t key_a = sort_key(*static_cast<const MessageFileEntry*>(a));
  uint64_t key_b = sort_key(*static_cast<const MessageFileEntry*>(b));
  return key_a > key_b ? -1 : key_a < key_b ? 1 : 0;
}

// Copies at most `count` characters of `text` and fills the rest of the
// `count` bytes with zero bytes.
void copy_cut(char* target, const char* text, int count) {
  int length = 0;
  while (length < count && text[length]) {
    target[length] = text[length];
    ++length;
  }
  std::memset(target + length, 0, static_cast<size_t>(count - length));
}

// The character at `place` of the header line, or 0 when the line is shorter.
char header_char(const char* header, int place) {
  return static_cast<int>(std::strlen(header)) > place ? header[place] : 0;
}

void read_cq_block(FILE* file) {
  if (!read_file_line(file) || std::strncmp(LineBuffer, "CQ END", 6) == 0) return;
  // Entries 0..3 are one 512-byte area for the CQ text.
  char* text = reinterpret_cast<char*>(MessageSlots);
  int length = 0;
  do {
    for (const char* c = LineBuffer; *c && length < kCqTextMax; ++c) text[length++] = *c;
  } while (read_file_line(file) && std::strncmp(LineBuffer, "CQ END", 6) != 0);
  text[length] = 0;
}

void read_mes_block(FILE* file) {
  char digit = header_char(LineBuffer, 3);
  int number = digit >= '0' && digit <= '9' ? digit - '0' : 0;
  if (!read_file_line(file) || std::strncmp(LineBuffer, "MES", 3) == 0) return;
  // A longer section keeps its first 1023 characters; the rest is read and
  // dropped so that it never reaches the next message.
  char* text = LongMessages[number];
  int length = 0;
  do {
    for (const char* c = LineBuffer; *c && length < kLongMessageBytes - 1; ++c) text[length++] = *c;
  } while (read_file_line(file) && std::strncmp(LineBuffer, "MES", 3) != 0);
  text[length] = 0;
}

void read_fkey_entry(FILE* file) {
  char digits[3] = {header_char(LineBuffer, 4), 0, 0};
  if (digits[0]) digits[1] = header_char(LineBuffer, 5);
  int32_t key = decimal_value(digits);
  if (!read_file_line(file) || LineBuffer[0] == ';') return;
  char* end = std::strchr(LineBuffer, '\n');
  if (end) *end = 0;
  if (key < 1 || key > 10) return;
  // The 16th byte is never written and stays zero.
  copy_cut(reinterpret_cast<char*>(FunctionKeyTable) + (key - 1) * kKeyEntryBytes, LineBuffer,
           kKeyStringMax);
}

bool slot_from_file(int entry) {
  switch (entry) {
    case 10: case 11: case 12: case 15: case 17: case 18:
    case 21: case 22: case 23: case 24: case 25:
      return true;
    default:
      return false;
  }
}

void read_slot_entry(FILE* file) {
  int entry = static_cast<unsigned char>(header_char(LineBuffer, 5)) - 64;
  if (!read_file_line(file) || !slot_from_file(entry) || LineBuffer[0] == ';') return;
  copy_cut(MessageSlots[entry], LineBuffer, kSlotTextMax);
  std::memset(MessageSlots[entry] + kSlotTextMax, 0, kSlotBytes - kSlotTextMax);  // stays terminated
}

void load_message_file(FILE* file) {
  while (read_file_line(file)) {
    switch (LineBuffer[0]) {
      case 'C': case 'c': read_cq_block(file); break;
      case 'M': case 'm': read_mes_block(file); break;
      case 'F': case 'f': read_fkey_entry(file); break;
      case 'S': case 's': read_slot_entry(file); break;
      default: break;  // comments and everything else
    }
  }
}

// Entries 1..63 from the directory, with each file's last-write date and time.
int fill_file_list() {
  std::memset(MessageFileList, 0, sizeof MessageFileList);
  DosFindData found;
  if (dos_find_first("*.rty", 0, &found) != 0) return 0;
  int count = 0;
  for (int entry = kListFirst; entry <= kListLast; ++entry) {
    MessageFileEntry& file = MessageFileList[entry];
    std::snprintf(file.name, sizeof file.name, "%s", found.name);
    int handle = dos_open(file.name, kDosRead);
    if (handle >= 0) {
      dos_get_file_time(handle, &file.date, &file.time);
      dos_close(handle);
    }
    ++count;
    if (entry == kListLast || dos_find_next(&found) != 0) break;
  }
  return count;
}

// Lists up to eight entries with their titles; returns how many were opened.
int list_files(const char* default_name) {
  static char line[kLineBytes];
  int opened = 0;
  for (int j = 1; j <= kListShown; ++j) {
    const MessageFileEntry& entry = MessageFileList[j];
    FILE* file = entry.name[0] ? dos_fopen(entry.name, "r") : nullptr;
    if (!file) break;
    bool titled = false;
    while (std::fgets(line, kLineBytes, file)) {
      if (std::strncmp(line, "TITLE", 5) == 0) {
        titled = true;
        break;
      }
    }
    if (titled) {
      // The title keeps its LF, which leaves an empty row under each file;
      // a marker on the last line shows an empty title in the same rows.
      if (!std::fgets(line, kLineBytes, file)) std::strcpy(line, "\n");
      bool marked = default_name && std::strcmp(entry.name, default_name) == 0;
      std::fprintf(dos_stdout, marked ? "             [%2d]* %12s  %s\n" : "             [%2d]  %12s  %s\n",
                   j, entry.name, line);
    }
    std::fclose(file);
    opened = j;
  }
  return opened;
}

}  // namespace

void default_messages(const char* call) {
  static const char* const kFixed[kSlotCount] = {
      nullptr, "CQ CQ CQ CQ DE ", "CQ CQ CQ CQ DE ", "\n", "\n", nullptr, "\n",
      "a quick brown fox jumped over the lasy dogs back\n", nullptr,
      "YOU ARE 59925 59925 59925 HOW CPY ? BK BK\n\\", "", "", "", "\n", "\n", "", "\n", "", "",
      "\n", "\n", "", "", "", "", "", "\n"};
  std::memset(MessageSlots, 0, sizeof MessageSlots);
  for (int entry = 0; entry < kSlotCount; ++entry) {
    if (kFixed[entry]) std::strcpy(MessageSlots[entry], kFixed[entry]);
  }
  // A call sign too long for an entry cuts its text there, terminated.
  std::snprintf(MessageSlots[0], kSlotBytes, "CQ CQ CQ CQ DE %s %s %s \n", call, call, call);
  std::snprintf(MessageSlots[5], kSlotBytes, "DE %s ", call);
  std::snprintf(MessageSlots[8], kSlotBytes, "QRZ? QRZ? QRZ?  DE %s", call);
}

int16_t message_menu(char* default_name) {
  if (default_name) {
    for (char* c = default_name; *c; ++c) {
      if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
    }
  }
  fkeys_prepare();
  clear_screen();
  goto_xy(0, 0);
  set_color(kAttrReverse, ScreenColors.line1);
  std::fprintf(dos_stdout, "%s", MenuTitleLine);
  set_color(kAttrHighlight, ScreenColors.line1);
  std::fprintf(dos_stdout, "\n\n");

  static char answer[kAnswerBytes];
  if (fill_file_list() == 0) {
    std::fprintf(dos_stdout, " I CAN NOT FIND [MESAGE FILE] !!\n\n");
    std::fprintf(dos_stdout, " PLEASE PUSH [RETURN]  ");
    read_line(answer, kAnswerBytes);
    return 1;
  }
  std::qsort(&MessageFileList[1], kListEntries - 1, sizeof MessageFileList[0], newer_first);

  int opened = list_files(default_name);
  std::fprintf(dos_stdout, "             [ X]  \x8f\x49\x97\xb9\n\n");  // 終了 (end)

  int16_t row = static_cast<int16_t>(2 * (opened + 1) + 3);
  goto_xy(1, row);
  set_color(kAttrReverse, ScreenColors.line1);
  std::fprintf(dos_stdout, "%80s", "");
  goto_xy(1, row);
  std::fprintf(dos_stdout, "          select no : ");
  set_color(kAttrHighlight, ScreenColors.line1);
  morse_char("E");
  read_line(answer, kAnswerBytes);

  if (answer[0] == 'X' || answer[0] == 'x') {
    morse_char("7");
    morse_char("3");
    return -1;
  }
  int32_t n = decimal_value(answer);
  if (n == 0 && default_name) {
    for (int j = 1; j <= opened; ++j) {
      if (std::strcmp(MessageFileList[j].name, default_name) == 0) {
        n = j;
        break;
      }
    }
  }
  FILE* file = nullptr;
  if (n >= 1 && n <= kListEntries - 1 && MessageFileList[n].name[0]) {
    file = dos_fopen(MessageFileList[n].name, "r");
  }
  if (!file) {
    std::fprintf(dos_stdout, "\n INPUT FILE ERROR !!\n");
    std::memset(LongMessages, 0, sizeof LongMessages);
    read_line(answer, kAnswerBytes);
    return 1;
  }
  load_message_file(file);
  std::fclose(file);
  return 0;
}

void messages_reset() {
  std::memset(MessageSlots, 0, sizeof MessageSlots);
  std::memset(LongMessages, 0, sizeof LongMessages);
  std::memset(MessageFileList, 0, sizeof MessageFileList);
}
