#include "platform/pc98/machine.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <stdexcept>

#include "platform/ports.h"

namespace pc98 {
namespace {

Machine* current_machine = nullptr;

// The program's own buffer of bytes for a file, for the crash action.
struct CrashBuffer {
  std::atomic<int> fd{-1};
  const uint8_t* buffer = nullptr;
  const volatile uint16_t* count = nullptr;
};
CrashBuffer crash_buffer;

void write_crash_buffer() {
  const int fd = crash_buffer.fd.exchange(-1);
  if (fd < 0) return;
  const uint8_t* p = crash_buffer.buffer;
  size_t left = *crash_buffer.count;
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// Vectors the program has not replaced: an IRQ's handler only ends the
// interrupt; the DOS break ends the program, as DOS's own INT 23h does.
void default_irq_handler() { outp(Pic::kCommandPort, 0x20); }
void default_break_handler() { Machine::current().exit_program(128 + SIGINT); }
void default_handler() {}

uint8_t bcd(int value) { return static_cast<uint8_t>((value / 10 % 10) << 4 | value % 10); }

}  // namespace

Machine::Machine(const MachineConfig& config, const HostDevices& host)
    : host_(host),
      config_(config),
      previous_(current_machine),
      pit_([this] { return now(); }),
      usart_(host.line, [this] { return now(); }),
      console_(screen_),
      dos_(
          DosHooks{
              .console_write = [this](uint8_t byte) { console_write(byte); },
              .key_waiting = [this] { return key_waiting(); },
              .read_key = [this] { return read_key(); },
              .printer_write = [](uint8_t) {},
              .local_time = [this] { return host_.clock.local_time(); },
          },
          DosConfig{config.directory, config.disk_free}) {
  current_machine = this;
  for (auto& handler : vectors_) handler = default_handler;
  for (int irq = 0; irq < 8; ++irq) vectors_[Pic::kVectorBase + irq] = default_irq_handler;
  vectors_[kBreakVector] = default_break_handler;

  pic_.reset();
  pic_.bind(bus_);
  pit_.reset(config.clock_8mhz_family ? Pit::kClock8MHzFamily : Pit::kClock10MHzFamily);
  pit_.bind(bus_);
  pit_.on_loaded = [this](int counter) {
    if (counter == 0) {
      tick_period_ = pit_.period_ns(0);
      next_tick_ = now() + tick_period_;
    } else if (counter == 2) {
      usart_.set_clock(pit_.output_hz(2));
    }
  };
  usart_.reset();
  usart_.bind(bus_);
  usart_.on_rx_ready = [this](bool) { update_irq4(); };
  usart_.set_receive_catch_up(host.clock.is_virtual() ? 0 : 2 * kBatchSlack);
  ppi_.reset();
  ppi_.bind(bus_);
  ppi_.cts = [this] { return host_.line.cts(now()); };
  ppi_.on_port_c = [this](uint8_t) { update_irq4(); };
  ppi_.on_beeper = [this](bool on) { host_.beeper.set(now(), on); };
  screen_.reset();
  console_.reset();
  keyboard_.reset();
  attach_standard_streams(this);
}

void Machine::attach_standard_streams(Machine* machine) {
  dos_stdin = machine ? machine->dos_.stdin_stream() : nullptr;
  dos_stdout = machine ? machine->dos_.stdout_stream() : nullptr;
  dos_stderr = machine ? machine->dos_.stderr_stream() : nullptr;
  dos_stdprn = machine ? machine->dos_.stdprn_stream() : nullptr;
}

Machine::~Machine() {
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
  if (!screen_.claimed) host_.display.plain_output(byte);
  console_.write(byte);
}

void Machine::update_irq4() {
  // The 8251A's RxRDY reaches IRQ 4 through the receive-ready enable of the
  // 8255's port C; the 8259A takes the rising edge.
  const bool line = usart_.rx_ready() && ppi_.rx_interrupt_enabled();
  if (line && !irq4_line_) pic_.raise(4);
  irq4_line_ = line;
}

void Machine::update_devices(int64_t now) {
  if (tick_period_ && now >= next_tick_) {
    // One tick per entry; ticks that fell due while the host slept follow
    // at the next entries, so none is lost -- unless the host was away so
    // long that catching up would be pointless.
    pic_.raise(0);
    next_tick_ += tick_period_;
    if (now - next_tick_ > kTickCatchUpLimit) next_tick_ = now + tick_period_;
  }
  usart_.advance(now);
}

void Machine::deliver() {
  while (interrupt_flag_) {
    const int irq = pic_.acknowledge();
    if (irq < 0) break;
    interrupt_flag_ = false;
    vectors_[Pic::kVectorBase + irq]();
    interrupt_flag_ = true;  // IRET restores the interrupted code's flag
  }
  if (interrupt_flag_ && pending_break_) {
    pending_break_ = false;
    interrupt_flag_ = false;
    vectors_[kBreakVector]();
    interrupt_flag_ = true;
  }
}

void Machine::enter() {
  update_devices(now());
  deliver();
}

void Machine::set_interrupt_flag(bool enabled) {
  interrupt_flag_ = enabled;
  if (enabled) enter();
}

bool Machine::batched() const {
  // In receive state (RTS off) with no key waiting, nothing the program does
  // needs the host at every tick: on a real clock the host then wakes a
  // little later than the tick, reads what the line brought meanwhile, and
  // lets the ticks and the received bytes catch up one after the other.
  return !host_.clock.is_virtual() && !usart_.state().command.rts() && !keyboard_.waiting();
}

int64_t Machine::next_event(int64_t now) const {
  int64_t next = host::kForever;
  auto consider = [&next](int64_t t) {
    if (t < next) next = t;
  };
  const bool batch = batched();
  if (tick_period_) consider(batch ? next_tick_ + kBatchSlack : next_tick_);
  if (!batch) {
    consider(usart_.next_event(now));
    const UsartState& usart = usart_.state();
    if (usart.command.rx_enable() && !usart.rx_full) {
      // The receiver waits for a byte: wake when the line has one for it.
      const int64_t data = host_.line.receive_ready_at(now);
      if (data != host::kForever) consider(std::max(usart.rx_gate, data));
    }
  }
  consider(host_.line.next_event(now));
  consider(host_.keys.next_event(now));
  consider(host_.display.next_event(now));
  return next;
}

void Machine::take_host_input(int64_t now, const Readiness& ready) {
  // A source is asked only when it may have something: its descriptor is
  // ready, it has none, its own time has come, or a signal cut the wait
  // short.  So an idle tick costs the host one wait and no reads.
  auto due = [&](int fd, bool fd_ready, int64_t next) {
    return fd < 0 || fd_ready || next <= now || ready.interrupted;
  };
  if (due(ready.line_fd, ready.line, host_.line.next_event(now))) host_.line.pump(now);
  if (due(host_.keys.wait_fd(), ready.keys, host_.keys.next_event(now))) {
    host::KeyPress key;
    while (host_.keys.poll(now, &key)) keyboard_.press(key);
  }
  if (host_.signals && (ready.signals || ready.interrupted)) {
    while (const int signal = host_.signals->take()) {
      if (signal == SIGINT) {
        pending_break_ = true;
      } else {
        exit_program(128 + signal);
      }
    }
  }
}

void Machine::wait_until(int64_t deadline) {
  int64_t now = this->now();
  host_.display.update(now, screen_);
  // Writes a full disk would not take are tried again now and then.
  if (!dos_.writes_waiting()) {
    next_write_retry_ = host::kForever;
  } else if (next_write_retry_ == host::kForever) {
    next_write_retry_ = now + kWriteRetry;
  }
  const int64_t wake = std::min({deadline, next_event(now), next_write_retry_});
  if (wake == host::kForever && host_.clock.is_virtual())
    throw std::logic_error("the machine waits for an event that can never come");
  // A batched machine reads the line when it wakes rather than being woken
  // by every byte.
  const int sources[3] = {batched() ? -1 : host_.line.wait_fd(), host_.keys.wait_fd(),
                          host_.signals ? host_.signals->wait_fd() : -1};
  pollfd fds[4];
  int count = 0;
  for (int fd : {sources[0], sources[1], host_.display.wait_fd(), sources[2]}) {
    if (fd >= 0) fds[count++] = pollfd{fd, POLLIN, 0};
  }
  host_.clock.wait_until(wake, fds, count);
  now = this->now();
  Readiness ready;
  ready.line_fd = sources[0];
  auto is_ready = [&](int fd) {
    for (int i = 0; i < count; ++i)
      if (fds[i].fd == fd && fds[i].revents) return true;
    return false;
  };
  ready.line = is_ready(sources[0]);
  ready.keys = is_ready(sources[1]);
  ready.signals = is_ready(sources[2]);
  bool any = false;
  for (int i = 0; i < count; ++i) any = any || fds[i].revents;
  ready.interrupted = !host_.clock.is_virtual() && !any && now < wake;
  take_host_input(now, ready);
  if (now >= next_write_retry_) {
    dos_.retry_writes();
    next_write_retry_ = dos_.writes_waiting() ? now + kWriteRetry : host::kForever;
  }
  update_devices(now);
  deliver();
}

void Machine::idle() { wait_until(host::kForever); }

void Machine::delay(int64_t ns) {
  const int64_t now = this->now();
  if (host_.clock.is_virtual()) {
    const int64_t deadline = now + ns;
    while (this->now() < deadline) wait_until(deadline);
    return;
  }
  // On the real clock short delays are owed and paid in one sleep once they
  // add up to a millisecond, so a run of port delays costs no system calls.
  delay_target_ = std::max(delay_target_, now) + ns;
  if (delay_target_ - now < host::kMillisecond) {
    enter();
    return;
  }
  while (this->now() < delay_target_) wait_until(delay_target_);
}

uint8_t Machine::peek_bios(uint16_t offset) const {
  if (offset == kWorkAreaClockFamily) return config_.clock_8mhz_family ? 0x80 : 0x00;
  return 0;
}

void Machine::calendar_read(uint8_t buffer[6]) {
  const host::LocalTime t = host_.clock.local_time();
  buffer[0] = bcd(t.year % 100);
  buffer[1] = static_cast<uint8_t>(t.month << 4 | t.weekday);
  buffer[2] = bcd(t.day);
  buffer[3] = bcd(t.hour);
  buffer[4] = bcd(t.minute);
  buffer[5] = bcd(t.second);
}

bool Machine::key_waiting() {
  if (keyboard_.waiting()) return true;
  idle();
  return keyboard_.waiting();
}

uint8_t Machine::read_key() {
  while (!keyboard_.waiting()) idle();
  return keyboard_.read();
}

int Machine::run_program(ProgramEntry entry, void (*reset)(), const std::vector<std::string>& args) {
  std::vector<std::string> line = args;
  line.insert(line.begin(), "TEKBEN");
  std::vector<char*> argv;
  for (std::string& arg : line) argv.push_back(arg.data());
  argv.push_back(nullptr);
  exit_function_count_ = 0;
  exiting_ = false;
  reset();
  try {
    const int status = entry(static_cast<int>(line.size()), argv.data());
    exit_program(status);
  } catch (const ProgramExit& end) {
    return end.status;
  }
}

void Machine::exit_program(int status) {
  if (!exiting_) {
    exiting_ = true;
    while (exit_function_count_ > 0) exit_functions_[--exit_function_count_]();
  }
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
  crash_buffer.fd = -1;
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
