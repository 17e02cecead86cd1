// What the parts of the Terminal share (terminal.cpp: its life and the
// restore on a fault; terminal_plain.cpp: output before the claim;
// terminal_screen.cpp: the curses screen; terminal_keys.cpp: the keys;
// tuning_screen.cpp, the monitor's screen, its restore).
#pragma once
#include <termios.h>

#include <cstdint>
#include <string>

#include "platform/host/terminfo.h"

namespace host {

constexpr uint8_t kEsc = 0x1B;

// All of `bytes` to `fd`, unless the terminal went away.
void write_all(int fd, const std::string& bytes);

// What a crash puts back, kept where the crash action reaches it without
// allocating: the termios modes of `fd` ...
void arm_termios_restore(int fd, const termios& modes);
// ... or, once curses has the screen, also the text that leaves its modes.
void arm_screen_restore(int output_fd, int termios_fd, const termios& modes);
void disarm_restore();
// The crash action that writes and sets what was armed.
void restore_after_crash();

}  // namespace host
