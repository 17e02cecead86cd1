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
// - The host sleeps in the reactor (host/reactor.h), which owns every
//   descriptor and deadline: the line, the keys, the terminal, signals.
//   On the virtual clock the machine's time is the clock's.  On the real
//   clock the host wakes for a tick only when that tick may show or send
//   something: a byte received has not had its tick yet, bytes are going
//   out, a key was pressed within kActiveSpan, or the last two ticks
//   changed the screen with no byte to explain it (a backlog being shown).
//   Otherwise it sleeps until a descriptor is ready, a source's deadline (a
//   pending frame), the wait's own deadline, or the wall clock's next
//   second (the title clock), and the ticks it owes are then handled one by
//   one, the program running between them, before the host sleeps again.
// - Reception costs a wake per kLineRest, not one or two a character: the
//   ticks that show what the line brought run at once, the machine ahead of
//   the host (by kLineRest at most, and never while sending or sounding),
//   and the line then rests, unread and unwatched, for kLineRest; what came
//   meanwhile is taken at the line's pace from when it may have come.  A
//   line near its full rate is not rested: the ring falls behind there
//   anyway, and a rest would only show it later.
// - A catch-up never compresses what the user hears or the TNC gets: when
//   a byte goes out or the beeper changes while the machine is behind, it
//   keeps pace from there, that far behind the host, until things are
//   quiet again.
// - The program ends by DOS function 4Ch: dos_exit() throws ProgramExit,
//   which the host entry catches; so does a stop the host asks for (a
//   termination signal: status 128 + n).  Either way the program's exit
//   functions (dos_atexit) run first, once.
// - A crash runs no program code: the bytes the program named with
//   dos_crash_buffer are written to their file by a crash action
//   (signals.h), with plain write(2) on the descriptor known beforehand.
#pragma once
#include <cstdint>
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
};

class Machine {
 public:
  static constexpr uint16_t kWorkAreaClockFamily = 0x0501;
  static constexpr uint8_t kBreakVector = 0x23;
  // How long after a key was pressed or the beeper changed the host keeps
  // waking tick by tick.
  static constexpr int64_t kActiveSpan = host::kSecond;
  // A host that was away longer than this (suspended, say) gives up the
  // time it owes instead of catching it up.
  static constexpr int64_t kCatchUpLimit = 60 * host::kSecond;
  // After the host took a byte from the line it leaves the line unread this
  // long: what comes meanwhile is taken in one wake, the machine running
  // ahead of the host (at most this far) through the ticks that show it.
  // A stream of text then costs a wake every 40 ms, not one a character.
  static constexpr int64_t kLineRest = 40 * host::kMillisecond;
  // How often writes that a full disk would not take are tried again.
  static constexpr int64_t kWriteRetry = 3 * host::kSecond;

  Machine(const MachineConfig& config, const HostDevices& host);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The machine the platform functions act on.
  static Machine& current();

  // Platform entry: bring the devices up to now and deliver due interrupts.
  void enter();
  // Wait for the next event of any kind.
  void idle();
  // One wait: until `deadline` or the next device event, whichever is
  // first, with what the host brought meanwhile taken in and what became due
  // delivered.  Callers loop until their condition holds.
  void wait_until(int64_t deadline);
  // Runs the machine until its time reaches `deadline`.
  void run_until(int64_t deadline);
  // A counted delay of that many nanoseconds of host time.
  void delay(int64_t ns);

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
  int64_t now() const { return now_; }
  host::Clock& clock() { return host_.clock; }
  host::Reactor& reactor() { return reactor_; }
  PortBus& bus() { return bus_; }
  Pic& pic() { return pic_; }
  Pit& pit() { return pit_; }
  Usart& usart() { return usart_; }
  Ppi& ppi() { return ppi_; }
  TextScreen& screen() { return screen_; }
  Console& console() { return console_; }
  Keyboard& keyboard() { return keyboard_; }
  DosKernel& dos() { return dos_; }

 private:
  void update_devices();
  void advance(int64_t time);
  void deliver();
  int64_t next_device_event() const;
  int64_t host_time();
  bool active();
  bool sending() const;   // bytes are going out
  bool sounding() const;  // the beeper changed a moment ago
  bool leads(int64_t target, int64_t host) const;
  void rest_line();
  void keep_pace();
  bool screen_changed(bool take);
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
  // How far behind the host the machine keeps pace (see above).
  int64_t slip_ = 0;
  // When a byte was last sent, a key last came, the beeper last changed
  // (machine time), and how many ticks in a row changed the screen.
  int64_t last_sent_, last_key_, last_beep_;
  int screen_streak_ = 0;
  uint8_t seen_vram_[kTextVramBytes];
  uint8_t seen_attributes_[kTextColumns * kTextRows];
  bool irq4_line_ = false;
  int64_t delay_target_ = 0;  // a real clock's counted delays owed so far
  bool pending_break_ = false;
  void (*exit_functions_[kDosExitFunctions])() = {};
  int exit_function_count_ = 0;
  bool exiting_ = false;
  int64_t next_write_retry_ = host::kNever;
  int64_t line_rest_until_ = 0;  // host time; 0: the line is watched
  // Ticks still owed to the bytes received: a tick shows one.
  int ticks_to_show_ = 0;
  bool tick_was_owed_ = false;
  // When the receiver took the last bytes (machine time), newest at takes_ - 1.
  int64_t recent_takes_[4] = {};
  size_t takes_ = 0;
};

}  // namespace pc98
