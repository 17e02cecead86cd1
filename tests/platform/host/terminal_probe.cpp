// A small program for the terminal tests: shows a fixed screen through the
// console and the host terminal, and writes each key it reads onto it.
//   terminal_probe [--line] [--abort] [--overflow] [--tuning]
//   --line      first reads a line before the screen is claimed
//   --abort     writes a line on stderr and aborts once the screen is drawn
//               (the terminal must come back, and the line after it)
//   --overflow  the same with a heap overflow, for AddressSanitizer
//   --tuning    a band to show in the tuning rows: a signal of JA1ABC at
//               1500/1670 Hz, the decoder locked on it, the input at -12 dBFS
// Keys are listed on rows 13 to 24, the 13th again on row 13; 'n' also
// posts a notice, 'e' writes a line on stderr (caught while the screen is
// up, as tekben catches it), 'q' ends it; then the notices are listed on
// stderr.  Row 25 says "bottom row".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/clock.h"
#include "platform/host/notices.h"
#include "platform/host/stderr_catch.h"
#include "platform/host/terminal.h"
#include "platform/host/tuning.h"
#include "platform/pc98/console.h"
#include "platform/pc98/screen_grid.h"
#include "platform/pc98/text_screen.h"

namespace {

void send(pc98::Console& console, const std::string& bytes) {
  for (char c : bytes) console.write(static_cast<uint8_t>(c));
}

void plain(host::Terminal& terminal, const std::string& bytes) {
  for (char c : bytes) terminal.plain_output(static_cast<uint8_t>(c));
}

// Waits for the next key, drawing while it waits.
host::KeyPress next_key(host::Terminal& terminal, host::StderrCatch& caught, host::RealClock& clock,
                        const pc98::TextScreen& screen) {
  static pc98::ScreenGrid grid;
  host::KeyPress key;
  for (;;) {
    caught.take(clock.now());
    terminal.update(clock.now(), grid.refresh(screen));
    if (terminal.poll(clock.now(), &key)) return key;
    pollfd fds[2] = {{terminal.wait_fd(), POLLIN, 0}, {caught.fd(), POLLIN, 0}};
    const int64_t now = clock.now();
    int64_t deadline = terminal.next_event(now);
    if (deadline > now + host::kSecond) deadline = now + host::kSecond;
    clock.wait_until(deadline, fds, 2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool read_line = false, abort_after_draw = false, overflow = false, tuning = false;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--line") == 0) read_line = true;
    if (strcmp(argv[i], "--abort") == 0) abort_after_draw = true;
    if (strcmp(argv[i], "--overflow") == 0) abort_after_draw = overflow = true;
    if (strcmp(argv[i], "--tuning") == 0) tuning = true;
  }
  static pc98::TextScreen screen;
  screen.reset();
  pc98::Console console(screen);
  host::RealClock clock;
  host::Notices notices(clock);
  host::post_status(host::StatusItem::kLine, "line probe");
  host::post_status(host::StatusItem::kLog, "log probe.log");
  host::TuningView band;
  if (tuning) {
    std::vector<float> frame(326, -80.0f);  // 8 Hz bins from 300 Hz
    for (size_t bin = 150; bin <= 171; ++bin) frame[bin] = -30;
    band.frames = {frame, frame, frame};
    band.decoder = {1500, 1670, true, true, 0.9};
    band.peak_dbfs = -12;
    band.signals = {{1500, 0.9, "JA1ABC", false}};
    band.changes = 1;
  }
  int status = 0;
  {
    host::StderrCatch caught;
    host::Terminal terminal;
    if (tuning) terminal.set_tuning(&band);

    plain(terminal, "probe: plain \xb1\xb2\xb3 \x88\x9f\r\nesc:\x1b[32mok\r\n");
    std::string line;
    if (read_line) {
      plain(terminal, "name? ");
      for (;;) {
        const host::KeyPress key = next_key(terminal, caught, clock, screen);
        if (key.kind != host::KeyPress::kByte) continue;
        if (key.value == 0x0D) break;
        if (key.value == 0x08 && !line.empty()) {
          line.pop_back();
          plain(terminal, "\x08 \x08");
        } else if (key.value >= 0x20) {
          line += static_cast<char>(key.value);
          terminal.plain_output(key.value);
        }
      }
      plain(terminal, "\r\n");
    }

    send(console, "\x1b[2J\x1b[3;5H\x1b[31;0mRED TEXT\x1b[5;5H\x1b[37;7mREVERSE\x1b[37;0m");
    send(console, "\x1b[7;5H\x88\x9f\x86\xb1\x86\xa3\x86\xb5|");
    send(console, "\x1b[25;1Hbottom row\x1b[9;5Hline: " + line + "\x1b[11;5Hready\x1b[13;1H");
    if (abort_after_draw) {
      pc98::ScreenGrid grid;
      for (int i = 0; i < 3; ++i) terminal.update(clock.now() + i * host::kSecond, grid.refresh(screen));
      std::fputs("probe: last words on stderr\n", stderr);
      if (overflow) {
        volatile char* bytes = new char[8];
        volatile int past = 8;
        status = bytes[past];  // AddressSanitizer reports it and ends the run
        delete[] bytes;
      }
      std::abort();
    }
    for (int count = 1;; ++count) {
      const host::KeyPress key = next_key(terminal, caught, clock, screen);
      if (key.kind == host::KeyPress::kByte && key.value == 'q') break;
      if (key.kind == host::KeyPress::kByte && key.value == 'n') host::post_notice("notice at key " + std::to_string(count));
      if (key.kind == host::KeyPress::kByte && key.value == 'e') std::fprintf(stderr, "a library's line %d\n", count);
      char text[40];
      if (key.kind == host::KeyPress::kFunction) {
        snprintf(text, sizeof text, "key %d: fn %d\r\n", count, key.value);
      } else if (key.kind == host::KeyPress::kEnd) {
        snprintf(text, sizeof text, "key %d: end\r\n", count);
      } else {
        snprintf(text, sizeof text, "key %d: byte %02x\r\n", count, key.value);
      }
      send(console, "\x1b[" + std::to_string(13 + (count - 1) % 12) + ";1H\x1b[2K" + text);
    }
  }
  notices.print(stderr, "probe");
  return status;
}
