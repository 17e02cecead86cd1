// The PC-9801 of our own: the chips on one port bus, the CPU's interrupt
// flag and vector table, the BIOS and DOS, all backed by host adapters.
//
// Principles of operation:
// - One thread.  An interrupt is the machine calling the handler in its
//   vector table.  Due interrupts are delivered whenever the program enters
//   the platform with the interrupt flag set (enter()), in 8259A priority
//   order; a handler runs with the flag clear, and IRET sets it again.
// - The machine keeps its own time, now().  It moves only in the program's
//   waits (wait_until, idle, delay), from one device event to the next: a
//   tick of 8253 counter 0, the moment the 8251A may take the line's next
//   byte, the end of a character going out.  Each event is handled at its
//   own time and what it raises is delivered before the next one, so every
//   tick reaches the program as its own interrupt and every received byte
//   comes at the line's rate, however late the host woke.  Between waits
//   the program's code takes no time, on the real clock as on the virtual.
//   How each wait is spent -- the host sleeping, the machine leading it
//   through what the line brought, catching up, keeping pace -- is the
//   pacer's (pacer.h); the machine is the board and its event table.
// - The host sleeps in the reactor (host/reactor.h), which owns every
//   descriptor and deadline: the line, the keys, the terminal, signals.
// - The program ends by DOS function 4Ch: dos_exit() throws ProgramExit,
//   which the host entry catches; so does a stop the host asks for (a
//   termination signal: status 128 + n) and the operator's leave key (an
//   end press from the keys: status 0).  Either way the program's exit
//   functions (dos_atexit) run first, once.
// - A crash runs no program code: the bytes the program named with
//   dos_crash_buffer are written to their file by a crash action
//   (signals.h), with plain write(2) on the descriptor known beforehand.
//   That handle is the program's log: what is written to it also goes to
//   the host (HostDevices::log_written), for its view of past traffic.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/host/beeper.h"
#include "platform/host/clock.h"
#include "platform/host/display.h"
#include "platform/host/keys.h"
#include "platform/host/line.h"
#include "platform/host/reactor.h"
#include "platform/host/signals.h"
#include "platform/pc98/console.h"
#include "platform/pc98/dos_kernel.h"
#include "platform/pc98/keyboard.h"
#include "platform/pc98/pacer.h"
#include "platform/pc98/pic.h"
#include "platform/pc98/pit.h"
#include "platform/pc98/port_bus.h"
#include "platform/pc98/ppi.h"
#include "platform/pc98/screen_grid.h"
#include "platform/pc98/text_screen.h"
#include "platform/pc98/usart.h"

namespace pc98 {

// How the program's run ended: its exit status.
struct ProgramExit {
  int status;
};

using ProgramEntry = int (*)(int argc, char** argv);

struct MachineConfig {
  bool clock_8mhz_family = false;  // BIOS 0501h bit 7
  std::string directory = ".";     // the program's current directory
  std::optional<DosDiskFree> disk_free;  // fixed free space instead of the host's
};

struct HostDevices {
  host::Clock& clock;
  host::Line& line;
  host::KeySource& keys;
  host::Display& display;
  host::Beeper& beeper;
  host::SignalWatch* signals = nullptr;  // real runs only
  // Gets what the program writes to its log (the host's past traffic).
  std::function<void(const uint8_t*, size_t)> log_written = {};
};

class Machine final : private PacedBoard {
 public:
  static constexpr uint16_t kWorkAreaClockFamily = 0x0501;
  // How often writes that a full disk would not take are tried again.
  static constexpr int64_t kWriteRetry = 3 * host::kSecond;
  // The status of a run the operator ended with the leave key: the end
  // they asked for, as X at the menu is.
  static constexpr int kStatusLeft = 0;

  Machine(const MachineConfig& config, const HostDevices& host);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The machine the platform functions act on.
  static Machine& current();

  // Platform entry: bring the devices up to now and deliver due interrupts.
  void enter();
  // Wait for the next event of any kind.
  void idle() { pacer_.wait_until(host::kNever); }
  // One wait: until `deadline` or the next device event, whichever is
  // first, with what the host brought meanwhile taken in and what became due
  // delivered.  Callers loop until their condition holds.
  void wait_until(int64_t deadline) { pacer_.wait_until(deadline); }
  // Runs the machine until its time reaches `deadline`.
  void run_until(int64_t deadline) { pacer_.run_until(deadline); }
  // A counted delay of that many nanoseconds of host time.
  void delay(int64_t ns) { pacer_.delay(ns); }

  // CPU
  bool interrupts_enabled() const { return interrupt_flag_; }
  void set_interrupt_flag(bool enabled);
  InterruptHandler vector(uint8_t number) const { return vectors_[number]; }
  void set_vector(uint8_t number, InterruptHandler handler) { vectors_[number] = handler; }

  // BIOS
  uint8_t peek_bios(uint16_t offset) const;
  void calendar_read(uint8_t buffer[6]);

  // Keys reach the program through the keyboard queue; a test without a key
  // idles once first, so a polling loop sleeps.
  bool key_waiting();
  uint8_t read_key();

  [[noreturn]] void exit_program(int status);
  int add_exit_function(void (*function)());
  void set_crash_buffer(int handle, const uint8_t* buffer, const volatile uint16_t* count);
  // Runs a program from its start values (`reset`) with "TEKBEN" and `args`
  // as its command line; the exit status it ended with, by returning (its
  // streams flushed, as the C run time's exit does) or through DOS.
  int run_program(ProgramEntry entry, void (*reset)(), const std::vector<std::string>& args);

  // The machine's time: the host's clock, less what it owes.
  int64_t now() const override { return now_; }
  host::Clock& clock() { return host_.clock; }
  host::Reactor& reactor() { return reactor_; }
  PortBus& bus() { return bus_; }
  Pic& pic() { return pic_; }
  Pit& pit() { return pit_; }
  Usart& usart() { return usart_; }
  Ppi& ppi() { return ppi_; }
  // The screen and the console as a writer takes them: each counts as a
  // write (so does the console's output), and the screen is compared with
  // the one last taken only after one (screen_changed).
  TextScreen& screen() {
    ++screen_writes_;
    return screen_;
  }
  Console& console() {
    ++screen_writes_;
    return console_;
  }
  Keyboard& keyboard() { return keyboard_; }
  DosKernel& dos() { return dos_; }

 private:
  // The board as the pacer sees it.
  int64_t tick_period() const override { return tick_period_; }
  int64_t next_device_event() const override;
  int64_t next_byte_at() const override { return usart_.next_byte_at(now_); }
  int64_t next_send_at() const override { return usart_.next_send_at(now_); }
  int64_t line_ready_at(int64_t time) const override { return host_.line.receive_ready_at(time); }
  void advance(int64_t time) override;
  void skip_to(int64_t time) override;
  bool screen_changed(bool take) override;
  bool in_interrupt() const override { return pic_.isr() != 0; }

  void update_devices();
  void deliver();
  void add_sources();
  void take_keys(int64_t now);
  void take_signals();
  void update_irq4();
  void console_write(uint8_t byte);
  static void attach_standard_streams(Machine* machine);

  HostDevices host_;
  MachineConfig config_;
  Machine* previous_;
  host::Reactor reactor_;
  int64_t now_;
  Pacer pacer_;

  PortBus bus_;
  Pic pic_;
  Pit pit_;
  Usart usart_;
  Ppi ppi_;
  TextScreen screen_;
  ScreenGrid grid_;  // screen_ as the display takes it
  Console console_;
  Keyboard keyboard_;
  DosKernel dos_;

  bool interrupt_flag_ = true;
  InterruptHandler vectors_[256];
  int64_t tick_period_ = 0;
  int64_t next_tick_ = host::kNever;
  uint8_t seen_vram_[kTextVramBytes];
  uint8_t seen_attributes_[kTextColumns * kTextRows];
  uint64_t screen_writes_ = 0, seen_writes_ = 0;
  bool irq4_line_ = false;
  void (*exit_functions_[kDosExitFunctions])() = {};
  int exit_function_count_ = 0;
  bool exiting_ = false;
  int log_handle_ = -1;  // the handle of the crash buffer: the log
  int64_t next_write_retry_ = host::kNever;
};

}  // namespace pc98
