/*
 * Joins the devices, the DOS kernel and the host into one machine that runs on its own time, now_.
 * advance moves that time on, update_devices raises the interrupts that have come due, and deliver
 * runs their handlers while the interrupt flag is set. Host events come in through the sources
 * given to the reactor. run_program calls the program's entry, and exit_program leaves it by
 * throwing ProgramExit. A new machine takes over the global DOS streams and hands them back to the
 * previous one when it is destroyed, so machines must end in reverse order.
 */
#include "platform/pc98/machine.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/ports.h"

namespace pc98 {
namespace {

Machine* current_machine = nullptr;

// The program's own buffer of bytes for a file, for the crash action.
struct CrashBuffer {
  // Doubles as the switch: -1 means there is nothing to write. set_crash_buffer stores it last,
  // after buffer and count, so a crash in between never meets a half-set record.
  std::atomic<int> fd{-1};
  const uint8_t* buffer = nullptr;
  const volatile uint16_t* count = nullptr;
};
CrashBuffer crash_buffer;

void write_crash_buffer() {
  // Taking the descriptor out makes a second call do nothing, so the buffer is not written twice.
  const int fd = crash_buffer.fd.exchange(-1);
  if (fd < 0) return;
  const uint8_t* p = crash_buffer.buffer;
  size_t left = *crash_buffer.count;
  // A write may take just part of the bytes, and an interrupted one is repeated. Any other failure
  // gives up, as nobody is left to report it to.
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// Vectors the program has not replaced: an IRQ's handler only ends the
// interrupt.
void default_irq_handler() { outp(Pic::kCommandPort, 0x20); }
void default_handler() {}

// Keeps the last two decimal digits: 59 gives 59h, 107 gives 07h.
uint8_t bcd(int value) { return static_cast<uint8_t>((value / 10 % 10) << 4 | value % 10); }

}  // namespace

Machine::Machine(const MachineConfig& config, const HostDevices& host)
    : host_(host),
      config_(config),
      previous_(current_machine),
      reactor_(host.clock),
      now_(host.clock.now()),
      pacer_(host.clock, reactor_, *this),
      pit_([this] { return now_; }),
      usart_(host.line, [this] { return now_; }),
      console_(screen_),
      dos_(
          DosHooks{
              .console_write = [this](uint8_t byte) { console_write(byte); },
              .key_waiting = [this] { return key_waiting(); },
              .read_key = [this] { return read_key(); },
              .printer_write = [](uint8_t) {},
              .local_time = [this] { return host_.clock.local_time(); },
              .file_written =
                  [this](int handle, const uint8_t* bytes, unsigned count) {
                    if (handle == log_handle_ && host_.log_written) host_.log_written(bytes, count);
                  },
          },
          DosConfig{config.directory, config.disk_free}) {
  current_machine = this;
  // Filled before anything can raise an interrupt, as deliver and read_key call through the table
  // without a check.
  for (auto& handler : vectors_) handler = default_handler;
  for (int irq = 0; irq < 8; ++irq) vectors_[Pic::kVectorBase + irq] = default_irq_handler;

  pic_.reset();
  pic_.bind(bus_);
  pit_.reset(config.clock_8mhz_family ? Pit::kClock8MHzFamily : Pit::kClock10MHzFamily);
  pit_.bind(bus_);
  pit_.on_loaded = [this](int counter) {
    // The first tick comes a whole period after the load. Counter 2 is the serial chip's clock, so
    // loading it changes the line speed.
    if (counter == 0) {
      tick_period_ = pit_.period_ns(0);
      next_tick_ = now_ + tick_period_;
    } else if (counter == 2) {
      usart_.set_clock(pit_.output_hz(2));
    }
  };
  usart_.reset();
  usart_.bind(bus_);
  usart_.on_rx_ready = [this](bool ready) {
    if (ready) pacer_.received();
    update_irq4();
  };
  usart_.on_sent = [this] { pacer_.sent(); };
  ppi_.reset();
  ppi_.bind(bus_);
  ppi_.cts = [this] { return host_.line.cts(now_); };
  ppi_.on_port_c = [this](uint8_t) { update_irq4(); };
  ppi_.on_beeper = [this](bool on) {
    pacer_.sounded();
    host_.beeper.set(now_, on);
  };
  screen_.reset();
  console_.reset();
  keyboard_.reset();
  // The copies start equal to the cleared screen, so screen_changed has a true state to compare
  // with.
  std::memcpy(seen_vram_, screen_.vram, sizeof seen_vram_);
  std::memcpy(seen_attributes_, screen_.attributes, sizeof seen_attributes_);
  add_sources();
  attach_standard_streams(this);
}

void Machine::add_sources() {
  // The line's and the keys' own times are the machine's; the reactor's are
  // the host's, which differ by the slip.  A resting line is not watched; it
  // is read when the rest ends (or at any other wake before).
  reactor_.add({
      .fd = [this] { return pacer_.line_rest_until() ? -1 : host_.line.wait_fd(); },
      .deadline =
          [this](int64_t now) {
            const int64_t next = pacer_.to_host(host_.line.next_event(now - pacer_.slip()));
            const int64_t rest = pacer_.line_rest_until();
            // The end of a rest counts as a deadline only when there is a descriptor that was left
            // unwatched for it.
            return rest && host_.line.wait_fd() >= 0 ? std::min(next, rest) : next;
          },
      .ready =
          [this](int64_t now) {
            pacer_.line_read(now);
            // At host time 1000 with a slip of 30 the line is pumped for machine time 970.
            host_.line.pump(now - pacer_.slip());
          },
  });
  reactor_.add({
      .fd = [this] { return host_.keys.wait_fd(); },
      .deadline = [this](int64_t now) { return pacer_.to_host(host_.keys.next_event(now - pacer_.slip())); },
      .ready = [this](int64_t now) { take_keys(now - pacer_.slip()); },
  });
  if (host_.signals) {
    reactor_.add({
        .fd = [this] { return host_.signals->wait_fd(); },
          .ready = [this](int64_t) { take_signals(); },
    });
  }
  // Writes a full disk would not take are tried again every few seconds.
  reactor_.add({
      .deadline =
          [this](int64_t now) {
            if (!dos_.writes_waiting()) return next_write_retry_ = host::kNever;
            // Set once and then kept: moving it on at each question would push the retry away for
            // ever.
            if (next_write_retry_ == host::kNever) next_write_retry_ = now + kWriteRetry;
            return next_write_retry_;
          },
      .ready =
          [this](int64_t now) {
            // The source can be called on a wake meant for another one, so the time is checked
            // again.
            if (now < next_write_retry_) return;
            dos_.retry_writes();
            next_write_retry_ = dos_.writes_waiting() ? now + kWriteRetry : host::kNever;
          },
  });
  // The screen is drawn before the host sleeps; a frame held back by the
  // display's rate limit is its deadline.
  reactor_.add({
      .deadline = [this](int64_t now) { return host_.display.next_event(now); },
      .prepare =
          [this](int64_t now) {
            if (host_.display.shows()) host_.display.update(now, grid_.refresh(screen_));
          },
  });
}

void Machine::take_keys(int64_t now) {
  host::KeyPress key;
  while (host_.keys.poll(now, &key)) {
    // exit_program throws, so this key never reaches the queue and later ones are not polled.
    if (key.kind == host::KeyPress::kEnd) exit_program(kStatusLeft);
    keyboard_.press(key);
    pacer_.key_pressed();
  }
}

void Machine::take_signals() {
  // The status follows the shell's custom: signal 15 ends the program with 143. A take of 0 means
  // no signal.
  if (const int signal = host_.signals->take()) exit_program(128 + signal);
}

void Machine::attach_standard_streams(Machine* machine) {
  dos_stdin = machine ? machine->dos_.stdin_stream() : nullptr;
  dos_stdout = machine ? machine->dos_.stdout_stream() : nullptr;
  dos_stderr = machine ? machine->dos_.stderr_stream() : nullptr;
  dos_stdprn = machine ? machine->dos_.stdprn_stream() : nullptr;
}

Machine::~Machine() {
  // The crash record holds a descriptor from dos_ and a pointer into the program, so it is cleared
  // before either can go.
  set_crash_buffer(0, nullptr, nullptr);
  host_.beeper.set(now(), false);
  current_machine = previous_;
  attach_standard_streams(previous_);
}

Machine& Machine::current() {
  if (!current_machine) throw std::logic_error("no PC-9801 machine is running");
  return *current_machine;
}

void Machine::console_write(uint8_t byte) {
  // Lets screen_changed skip its compare when nothing was written.
  ++screen_writes_;
  if (!screen_.claimed) host_.display.plain_output(byte);
  console_.write(byte);
}

void Machine::update_irq4() {
  // The 8251A's RxRDY reaches IRQ 4 through the receive-ready enable of the
  // 8255's port C; the 8259A takes the rising edge.
  const bool line = usart_.rx_ready() && ppi_.rx_interrupt_enabled();
  // The request is raised once per rise. While the line stays high nothing more is raised; it must
  // fall first, through the receiver or the enable bit.
  if (line && !irq4_line_) pic_.raise(4);
  irq4_line_ = line;
}

void Machine::update_devices() {
  // At most one tick is raised per call. next_tick_ moves by the period and not from now_, so a
  // late call does not shift the ticks after it. A period of 0 means counter 0 was never loaded.
  if (tick_period_ && now_ >= next_tick_) {
    pacer_.tick();
    pic_.raise(0);
    next_tick_ += tick_period_;
  }
  usart_.advance(now_);
}

bool Machine::screen_changed(bool take) {
  // Asked at every tick: the memory is compared only when something wrote.
  if (screen_writes_ == seen_writes_) return false;
  if (std::memcmp(seen_vram_, screen_.vram, sizeof seen_vram_) == 0 &&
      std::memcmp(seen_attributes_, screen_.attributes, sizeof seen_attributes_) == 0) {
    // The contents are the same again, so these writes count as seen even without take.
    seen_writes_ = screen_writes_;
    return false;
  }
  // Without take the change stays on record and the next call reports it again.
  if (take) {
    std::memcpy(seen_vram_, screen_.vram, sizeof seen_vram_);
    std::memcpy(seen_attributes_, screen_.attributes, sizeof seen_attributes_);
    seen_writes_ = screen_writes_;
  }
  return true;
}

void Machine::deliver() {
  // The handler runs with the flag off, so others wait unless it calls set_interrupt_flag(true),
  // which delivers from inside it. The loop goes on until the controller has nothing more to give.
  while (interrupt_flag_) {
    const int irq = pic_.acknowledge();
    if (irq < 0) break;
    interrupt_flag_ = false;
    vectors_[Pic::kVectorBase + irq]();
    interrupt_flag_ = true;  // IRET restores the interrupted code's flag
  }
}

void Machine::enter() {
  update_devices();
  deliver();
}

void Machine::set_interrupt_flag(bool enabled) {
  interrupt_flag_ = enabled;
  // Interrupts that waited while the flag was off are delivered before this returns.
  if (enabled) enter();
}

int64_t Machine::next_device_event() const {
  // The virtual clock also stops where the receiver's gate opens with no
  // byte waiting, as it always has; a real host need not wake for that.
  const int64_t usart = host_.clock.is_virtual() ? usart_.next_event(now_) : usart_.next_send_at(now_);
  int64_t next = std::min(usart, usart_.next_byte_at(now_));
  if (tick_period_) next = std::min(next, next_tick_);
  return next;
}

void Machine::advance(int64_t time) {
  // An earlier time leaves now_ as it is, so machine time does not run back here; due work is
  // still done.
  if (time > now_) now_ = time;
  update_devices();
  deliver();
}

void Machine::skip_to(int64_t time) {
  now_ = time;
  // Ticks in the skipped stretch are left out, not made up: the next one is a whole period from
  // the new time.
  if (tick_period_) next_tick_ = now_ + tick_period_;
}

uint8_t Machine::peek_bios(uint16_t offset) const {
  if (offset == kWorkAreaClockFamily) return config_.clock_8mhz_family ? 0x80 : 0x00;
  return 0;
}

void Machine::calendar_read(uint8_t buffer[6]) {
  const host::LocalTime t = host_.clock.local_time();
  buffer[0] = bcd(t.year % 100);
  // The month is a plain binary nibble, not BCD: December with weekday 3 gives C3h.
  buffer[1] = static_cast<uint8_t>(t.month << 4 | t.weekday);
  buffer[2] = bcd(t.day);
  buffer[3] = bcd(t.hour);
  buffer[4] = bcd(t.minute);
  buffer[5] = bcd(t.second);
}

bool Machine::key_waiting() {
  if (keyboard_.waiting()) return true;
  // One idle per question lets a program that polls in a loop still receive keys.
  idle();
  return keyboard_.waiting();
}

// While it waits for a key, DOS issues its idle interrupt, in which a
// resident part of a program may call DOS (its file functions) itself.
uint8_t Machine::read_key() {
  while (!keyboard_.waiting()) {
    idle();
    // Skipped when the idle brought a key, so the key is returned without another round.
    if (!keyboard_.waiting()) vectors_[kDosIdleVector]();
  }
  return keyboard_.read();
}

int Machine::run_program(ProgramEntry entry, void (*reset)(), const std::vector<std::string>& args) {
  std::vector<std::string> line = args;
  line.insert(line.begin(), "TEKBEN");
  std::vector<char*> argv;
  // argv points into the strings of line, so line must not change from here on.
  for (std::string& arg : line) argv.push_back(arg.data());
  argv.push_back(nullptr);
  exit_function_count_ = 0;
  exiting_ = false;
  reset();
  try {
    const int status = entry(static_cast<int>(line.size()), argv.data());
    // A plain return takes the same way out as an exit call: it runs the exit functions, flushes,
    // and comes back through the catch.
    exit_program(status);
  } catch (const ProgramExit& end) {
    return end.status;
  }
}

void Machine::exit_program(int status) {
  // Functions run last in, first out. The count drops before the call, so none runs twice; if one
  // calls exit itself, the rest are skipped and the program ends with the new status.
  if (!exiting_) {
    exiting_ = true;
    while (exit_function_count_ > 0) exit_functions_[--exit_function_count_]();
  }
  // After the exit functions, as they may still write to files.
  dos_.flush_all();
  set_crash_buffer(0, nullptr, nullptr);
  throw ProgramExit{status};
}

int Machine::add_exit_function(void (*function)()) {
  if (exit_function_count_ == kDosExitFunctions) return -1;
  exit_functions_[exit_function_count_++] = function;
  return 0;
}

void Machine::set_crash_buffer(int handle, const uint8_t* buffer, const volatile uint16_t* count) {
  // Switched off first, so a crash while the fields change writes nothing.
  crash_buffer.fd = -1;
  log_handle_ = buffer ? handle : -1;
  // A null buffer or count, or a handle with no host descriptor, removes the action.
  const int fd = buffer && count ? dos_.host_fd(handle) : -1;
  if (fd < 0) {
    host::remove_crash_action(write_crash_buffer);
    return;
  }
  crash_buffer.buffer = buffer;
  crash_buffer.count = count;
  crash_buffer.fd = fd;
  host::install_signal_handlers();
  host::add_crash_action(write_crash_buffer);
}

}  // namespace pc98
