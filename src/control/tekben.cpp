// The program's entry and its spine: start-up, the main loop over the
// message-file menu, one operating period's set-up and tear-down, the end.
#include "control/tekben.h"

#include <cstring>

#include "link/hiscall.h"
#include "link/link.h"
#include "link/log.h"
#include "messages/config.h"
#include "messages/fkeys.h"
#include "messages/layout.h"
#include "messages/messages.h"
#include "modes/modes.h"
#include "morse/morse.h"
#include "platform/dos.h"
#include "platform/notice.h"
#include "screen/clock.h"
#include "screen/console_out.h"
#include "screen/input.h"
#include "screen/mute.h"
#include "screen/windows.h"

namespace {

constexpr int16_t kDefaultSpeed = 5;
constexpr int kAnswerBytes = 18;  // a line of 17 characters and the terminator

// "ディスクに余裕がありません" (there is no room on the disk)
const char kNoRoom[] =
    "\x83\x66\x83\x42\x83\x58\x83\x4E\x82\xC9\x97\x5D\x97\x54\x82\xAA\x82\xA0\x82\xE8\x82\xDC"
    "\x82\xB9\x82\xF1";
// "ログファイルを開けません" (the log file cannot be opened)
const char kCannotOpen[] =
    "\x83\x8D\x83\x4F\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x8A\x4A\x82\xAF\x82\xDC\x82\xB9"
    "\x82\xF1";
// "ログファイルは作成しません！！" (no log file will be made)
const char kNoLog[] =
    "\x83\x8D\x83\x4F\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xCD\x8D\xEC\x90\xAC\x82\xB5\x82\xDC"
    "\x82\xB9\x82\xF1\x81\x49\x81\x49";
// "　よろしいですか？　Y or N " (is that all right)
const char kAllRight[] =
    "\x81\x40\x82\xE6\x82\xEB\x82\xB5\x82\xA2\x82\xC5\x82\xB7\x82\xA9\x81\x48\x81\x40" "Y or N ";

char* MyCall = nullptr;          // argv[1], upper-cased in place by the title screen
bool PeriodLogged = false;       // a START banner without its STOP yet
char* DefaultFileName = nullptr;  // argv[2], or none

// SPEED: exactly "0" is silent; otherwise a signed decimal read as a
// conversion reads it, kept to 16 bits, where 0 means the default.
int16_t speed_from(const char* text) {
  if (std::strcmp(text, "0") == 0) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint16_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = static_cast<uint16_t>(value * 10 + (*p - '0'));
  if (negative) value = static_cast<uint16_t>(-value);
  const int16_t speed = static_cast<int16_t>(value);
  return speed == 0 ? kDefaultSpeed : speed;
}

void sound(const char* letters) {
  for (const char* c = letters; *c; ++c) {
    const char letter[2] = {*c, 0};
    morse_char(letter);
  }
}

// Asks whether to run without a log until the answer begins with Y or N;
// N ends the program.
void confirm_run_without_log() {
  std::fprintf(dos_stdout, "%s\n", kNoLog);
  char answer[kAnswerBytes] = "";
  for (;;) {
    const char first = answer[0];
    if (first == 'N' || first == 'n') dos_exit(1);
    if (first == 'Y' || first == 'y') return;
    sound("BK");
    std::fprintf(dos_stdout, "\n%s ", kAllRight);
    read_line(answer, sizeof answer);
  }
}

void open_log() {
  if (disk_space_low()) {
    std::fprintf(dos_stdout, "\n%s\n", kNoRoom);
    confirm_run_without_log();
    host_log_status("no log: the disk is nearly full");
    return;
  }
  char name[11];
  make_log_name(name);
  LogFile = dos_fopen(name, "a");
  if (!LogFile) {
    // The disk has room but the file will not open: the same choice as a
    // full disk, with the reason.
    std::fprintf(dos_stdout, "\n%s : %s (%s)\n", kCannotOpen, name,
                 dos_error_text(dos_last_error()));
    confirm_run_without_log();
    host_log_status("no log: the file will not open");
    return;
  }
  log_attach(dos_fileno(LogFile));
  char status[20];
  std::snprintf(status, sizeof status, "log %s", name);
  host_log_status(status);
}

// The end of the run for the log, however it comes (the main loop's end,
// dos_exit, a termination signal): what is pending, the STOP banner of a
// period cut short, and the file closed.
void close_log() {
  if (!LogFile) return;
  log_flush();
  if (PeriodLogged) log_start_stop_banner(kStopBanner, LogFile);
  PeriodLogged = false;
  std::fclose(LogFile);
  LogFile = nullptr;
  log_attach(0);
}

void operating_period() {
  draw_frame();
  fkeys_install();
  window_home();
  timer_install();
  set_baud_rate();
  serial_open();
  link_reset();
  tnc_begin();
  log_start_stop_banner(kStartBanner, LogFile);
  PeriodLogged = true;
  console_mute(kMuteOn);
  morse_char("R");
  while (receive_mode() != kEndPeriod) transmit_mode();
  link_reset();
  tnc_end();
  log_start_stop_banner(kStopBanner, LogFile);
  PeriodLogged = false;
  console_mute(kMuteOff);
  fkeys_restore();
  serial_close();
  cursor_on();
  clear_screen();
  timer_remove();
}

}  // namespace

int tekben_main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(dos_stdout, "%s", "\n USAGE : TEKBEN CALL\n");
    MorseSpeed = kDefaultSpeed;
    sound("NG");
    dos_exit(1);
  }
  MyCall = argv[1];
  DefaultFileName = argc > 2 ? argv[2] : nullptr;
  MorseSpeed = argc > 3 ? speed_from(argv[3]) : kDefaultSpeed;

  dos_atexit(close_log);
  load_config();
  printer_mute(1);
  open_log();
  title_screen(MyCall);
  default_messages(MyCall);

  while (message_menu(DefaultFileName) != -1) operating_period();

  close_log();  // with what the last period's end put into the buffer
  printer_mute(0);
  clear_screen();
  return 0;
}

void program_reset() {
  MyCall = nullptr;
  DefaultFileName = nullptr;
  PeriodLogged = false;
  morse_reset();
  log_reset();
  mute_reset();
  config_reset();
  messages_reset();
  fkeys_reset();
  link_state_reset();
  windows_reset();
  clock_reset();
  hiscall_reset();
}
