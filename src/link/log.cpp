// The operating log.  Banners go through LogFile (a text stream, so each
// "\n" reaches the file as CR LF); the traffic goes through LogBuffer, which
// the timer tick fills under interrupt and the main line writes to the same
// file through its handle.
#include "link/log.h"

#include <cstring>

#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/notice.h"

FILE* LogFile = nullptr;

namespace {

constexpr uint16_t kPollThreshold = 256;
// A poll also writes what is pending once this long has passed since the
// last write, so the file follows the traffic (tail -f) and a death that
// runs no code of ours loses at most the last second.
constexpr int32_t kPollAge = 100;                  // hundredths of a second
constexpr int32_t kDayHundredths = 24 * 3600 * 100;
constexpr int kRuleBytes = 79;

uint8_t LogHandle = 0;  // 0: logging off
// DOS's idle interrupt as it was before the log took it: a prompt that waits
// for its line still lets the log follow the traffic.
InterruptHandler SavedIdleVector = nullptr;
bool IdleHooked = false;
uint8_t LogBuffer[kLogBufferBytes];
uint16_t LogPending = 0;  // bytes from the start of LogBuffer to the write position
uint32_t LogDropped = 0;  // characters a full LogBuffer had no room for
int32_t LogWrittenAt = 0;  // hundredths of the day of the last write (or attach)
// What a write takes out of LogBuffer, so log_put can go on filling it.
uint8_t LogWriteCopy[kLogBufferBytes];

char StartStopRule[kRuleBytes + 1] =
    "*=============================================================================*";
char ModeRule[kRuleBytes + 1] =
    "*-----------------------------------------------------------------------------*";

const char kWeekdays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The date and time of one moment: a date read on each side of the time
// tells whether midnight fell in between, and then the time is read again.
void read_now(DosDate* date, DosTime* time) {
  *date = dos_get_date();
  *time = dos_get_time();
  const DosDate after = dos_get_date();
  if (after.day != date->day || after.month != date->month || after.year != date->year) {
    *date = after;
    *time = dos_get_time();
  }
}

// "Www Mmm DD hh:mm:ss YYYY", 24 characters and a terminator.
void time_text(const DosDate& date, const DosTime& time, char text[25]) {
  const int month = (date.month >= 1 && date.month <= 12) ? date.month - 1 : 0;
  char full[72];  // room for any field widths, so the format cannot truncate
  std::snprintf(full, sizeof full, "%s %s %02u %02u:%02u:%02u %04u", kWeekdays[date.weekday % 7],
                kMonths[month], date.day % 100u, time.hour % 100u, time.minute % 100u,
                time.second % 100u, date.year % 10000u);
  std::memcpy(text, full, 24);
  text[24] = 0;
}

void fill_rule(char* rule, char fill) {
  std::memset(rule, fill, kRuleBytes);
  rule[0] = '*';
  rule[kRuleBytes - 1] = '*';
  rule[kRuleBytes] = 0;
}

// Puts the current time at 48..71 with a space on each side.
void stamp_rule(char* rule) {
  DosDate date;
  DosTime time;
  read_now(&date, &time);
  char text[25];
  time_text(date, time, text);
  rule[47] = ' ';
  std::memcpy(rule + 48, text, 24);
  rule[72] = ' ';
}

int32_t hundredths_of_day() {
  const DosTime time = dos_get_time();
  return ((time.hour * 60 + time.minute) * 60 + time.second) * 100 + time.hundredths;
}

// Hundredths since the last write; a write before midnight is a day back.
int32_t since_written() {
  int32_t age = hundredths_of_day() - LogWrittenAt;
  if (age < 0) age += kDayHundredths;
  return age;
}

// Takes the pending bytes with the tick held off, then writes them with
// interrupts as they were: a character put meanwhile starts the next block.
void write_pending() {
  const uint16_t flags = cpu_save_flags();
  cpu_cli();
  const uint16_t count = LogPending;
  std::memcpy(LogWriteCopy, LogBuffer, count);
  LogPending = 0;
  const uint32_t dropped = LogDropped;
  LogDropped = 0;
  cpu_restore_flags(flags);
  dos_write(LogHandle, LogWriteCopy, count);  // a short write is not reported
  LogWrittenAt = hundredths_of_day();
  if (dropped != 0) {
    char text[96];
    std::snprintf(text, sizeof text, "log: %lu characters lost, the log buffer was full",
                  static_cast<unsigned long>(dropped));
    host_notice(text);
  }
}

// INT 28h: DOS is waiting for a key, so its file functions may be used.
void log_idle_interrupt() {
  log_poll();
  if (SavedIdleVector) SavedIdleVector();
}

}  // namespace

void make_log_name(char name[11]) {
  DosDate date;
  DosTime time;
  read_now(&date, &time);
  char text[25];
  time_text(date, time, text);
  const int month = (date.month >= 1 && date.month <= 12) ? date.month : 1;
  name[0] = text[22];
  name[1] = text[23];
  name[2] = static_cast<char>('0' + month / 10);
  name[3] = static_cast<char>('0' + month % 10);
  name[4] = text[8];
  name[5] = text[9];
  std::memcpy(name + 6, ".log", 5);
}

void log_start_stop_banner(int16_t kind, FILE* file) {
  if (!file) return;
  stamp_rule(StartStopRule);
  std::memcpy(StartStopRule + 3, kind == kStartBanner ? " TEKBEN START  " : " TEKBEN STOP   ", 15);
  std::fprintf(file, kind == kStartBanner ? "\n\n%s" : "\n\n%s\n\n", StartStopRule);
  std::fflush(file);
}

void log_mode_banner(int16_t kind, FILE* file) {
  if (!file) return;
  stamp_rule(ModeRule);
  std::memcpy(ModeRule + 4, kind == kRxBanner ? " RX MODE " : " TX MODE ", 9);
  std::fprintf(file, "\n\n%s\n", ModeRule);
  std::fflush(file);
}

void log_attach(int handle) {
  const uint16_t flags = cpu_save_flags();
  cpu_cli();
  LogHandle = static_cast<uint8_t>(handle & 0xFF);
  LogPending = 0;
  LogDropped = 0;
  cpu_restore_flags(flags);
  LogWrittenAt = hundredths_of_day();
  if (LogHandle != 0 && !IdleHooked) {
    SavedIdleVector = dos_get_vector(kDosIdleVector);
    dos_set_vector(kDosIdleVector, log_idle_interrupt);
    IdleHooked = true;
  } else if (LogHandle == 0 && IdleHooked) {
    dos_set_vector(kDosIdleVector, SavedIdleVector);
    IdleHooked = false;
  }
  // What is pending reaches the file even if the process dies of a fault.
  dos_crash_buffer(LogHandle, LogHandle ? LogBuffer : nullptr, &LogPending);
}

void log_put(uint8_t character) {
  if (LogHandle == 0) return;
  // A full buffer drops characters until the main line next writes it.
  if (character == '\r') {
    if (LogPending + 2 > kLogBufferBytes) {
      ++LogDropped;
      return;
    }
    LogBuffer[LogPending] = '\r';
    LogBuffer[LogPending + 1] = '\n';
    LogPending += 2;
  } else if (character >= 0x20 && character <= 0x7F) {
    if (LogPending + 1 > kLogBufferBytes) {
      ++LogDropped;
      return;
    }
    LogBuffer[LogPending] = character;
    LogPending += 1;
  }
  // Other control codes and 80h..FFh never reach the file.
}

void log_poll() {
  if (LogHandle == 0) return;
  const uint16_t flags = cpu_save_flags();
  cpu_cli();
  const uint16_t pending = LogPending;
  cpu_restore_flags(flags);
  if (pending >= kPollThreshold || (pending != 0 && since_written() >= kPollAge)) write_pending();
}

void log_flush() {
  if (LogHandle == 0) return;
  write_pending();
}

void log_reset() {
  LogFile = nullptr;
  LogHandle = 0;
  LogPending = 0;
  LogDropped = 0;
  LogWrittenAt = 0;
  SavedIdleVector = nullptr;
  IdleHooked = false;
  std::memset(LogBuffer, 0, sizeof LogBuffer);
  fill_rule(StartStopRule, '=');
  fill_rule(ModeRule, '-');
}

