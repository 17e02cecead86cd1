// tekben.cfg: a top level with two blocks.
//
//   ; comment            (inside a block: ends the block)
//   autocq=N             opens the autocq block:  repeat_line= repeat_cont= repeat_intv=
//   crtmode=N            opens the crtmode block: line0= line1= line23= line24= line25=
//                                                 linerx= linetx= messel=
//
// Keys match on their first letters only; the value is what follows the
// first "=", read as a decimal number (no "=" gives 0).
#include "messages/config.h"

#include <cstdio>
#include <cstring>

#include "messages/number.h"
#include "platform/dos.h"

int16_t autocq = 0;
int16_t repeat_line = 3;
int16_t repeat_cont = 5;
int16_t repeat_intv = 20;
int16_t crtmode = 0;
ScreenColorTable ScreenColors = {37, 37, 37, 32, 37, 37, 37, 32};

namespace {

constexpr int kConfigLineBytes = 128;  // one read takes at most 127 characters

int16_t key_value(const char* line) {
  const char* equals = std::strchr(line, '=');
  return equals ? static_cast<int16_t>(decimal_value(equals + 1)) : 0;
}

bool begins_with(const char* line, const char* key) {
  return std::strncmp(line, key, std::strlen(key)) == 0;
}

// Each block runs to a ";" line (consumed) or to the end of the file.
void read_autocq_block(FILE* file, char* line) {
  while (std::fgets(line, kConfigLineBytes, file) && line[0] != ';') {
    if (begins_with(line, "repeat_line")) repeat_line = key_value(line);
    if (begins_with(line, "repeat_cont")) repeat_cont = key_value(line);
    if (begins_with(line, "repeat_intv")) repeat_intv = key_value(line);
  }
}

void read_crtmode_block(FILE* file, char* line) {
  while (std::fgets(line, kConfigLineBytes, file) && line[0] != ';') {
    if (begins_with(line, "line0")) ScreenColors.line0 = key_value(line);
    if (begins_with(line, "line1")) ScreenColors.line1 = key_value(line);
    if (begins_with(line, "line23")) ScreenColors.line23 = key_value(line);
    if (begins_with(line, "line24")) ScreenColors.line24 = key_value(line);
    if (begins_with(line, "line25")) ScreenColors.line25 = key_value(line);
    if (begins_with(line, "linerx")) ScreenColors.linerx = key_value(line);
    if (begins_with(line, "linetx")) ScreenColors.linetx = key_value(line);
    if (begins_with(line, "messel")) ScreenColors.messel = key_value(line);
  }
  if (crtmode != 0) ScreenColors = {37, 37, 37, 37, 37, 37, 37, 37};
}

}  // namespace

void load_config() {
  // "ra": the run time takes the "r" and stops at the "a": read, text.
  FILE* file = dos_fopen("tekben.cfg", "ra");
  if (!file) return;
  static char line[kConfigLineBytes];
  static char block_line[kConfigLineBytes];
  while (std::fgets(line, kConfigLineBytes, file)) {
    if (line[0] == ';') continue;
    if (begins_with(line, "autocq") || begins_with(line, "AUTOCQ")) {
      autocq = key_value(line);
      read_autocq_block(file, block_line);
    }
    // A line that opened the autocq block cannot begin with crtmode as well;
    // the block's own lines are never seen here.
    if (begins_with(line, "crtmode") || begins_with(line, "CRTMODE")) {
      crtmode = key_value(line);
      read_crtmode_block(file, block_line);
    }
  }
  std::fclose(file);
}

void config_reset() {
  autocq = 0;
  repeat_line = 3;
  repeat_cont = 5;
  repeat_intv = 20;
  crtmode = 0;
  ScreenColors = {37, 37, 37, 32, 37, 37, 37, 32};
}
