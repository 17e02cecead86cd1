#include "platform/host/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>

namespace host {
namespace {

// The ends of the run, and the real-time signals SIGRTMIN to SIGRTMAX (not
// constants, so installed in a loop).
constexpr int kEnds[] = {SIGINT,    SIGTERM,   SIGHUP,  SIGQUIT, SIGXCPU,   SIGXFSZ,   SIGUSR1,
                         SIGUSR2,   SIGALRM,   SIGPOLL, SIGPROF, SIGVTALRM, SIGSTKFLT, SIGPWR};
constexpr int kFaults[] = {SIGILL, SIGTRAP, SIGBUS, SIGFPE, SIGSYS, SIGSEGV, SIGABRT};

int pipe_fds[2] = {-1, -1};
volatile sig_atomic_t untaken = 0;  // ends written to the pipe and not yet taken
std::atomic<CrashAction> actions[kCrashActions];
bool installed = false;
// Faults run on a stack of their own: a stack that overflowed has no room.
alignas(16) char alternate_stack[64 * 1024];

bool is_fault(int signal_number) {
  for (int s : kFaults)
    if (s == signal_number) return true;
  return false;
}

void run_crash_actions() {
  for (int i = kCrashActions - 1; i >= 0; --i) {
    const CrashAction action = actions[i].exchange(nullptr);
    if (action) action();
  }
}

[[noreturn]] void die_by(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);  // a signal whose default is to go on
}

bool queue_end(int signal_number) {
  if (pipe_fds[1] < 0 || untaken != 0) return false;
  untaken = 1;
  const unsigned char byte = static_cast<unsigned char>(signal_number);
  [[maybe_unused]] ssize_t ignored = write(pipe_fds[1], &byte, 1);
  return true;
}

void on_signal(int signal_number, siginfo_t* info, void*) {
  const int saved = errno;
  // The kernel sends SIGXFSZ as from this process itself.
  const bool sent = info != nullptr && info->si_code <= 0 && info->si_pid != getpid();
  if (signal_number == SIGXFSZ && !sent) {
    errno = saved;  // the write fails with EFBIG, which its writer handles as a full disk
    return;
  }
  if (!is_fault(signal_number) || sent) {
    if (queue_end(signal_number)) {
      errno = saved;
      return;
    }
    if (pipe_fds[1] >= 0) {
      // The first end is still waiting: the program no longer takes them.
      run_crash_actions();
      _exit(128 + signal_number);
    }
  }
  run_crash_actions();
  die_by(signal_number);
}

// `over_others`: take the signal from a handler that was there before us
// (the faults, whose crash actions must run); otherwise such a handler
// (a fuzzer's timer, a harness's) keeps the signal.
void install(int signal_number, bool over_others) {
  struct sigaction old {};
  sigaction(signal_number, nullptr, &old);
  if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) return;  // left ignored, as it came
  const bool theirs = (old.sa_flags & SA_SIGINFO) ? old.sa_sigaction != on_signal : old.sa_handler != SIG_DFL;
  if (theirs && !over_others) return;
  struct sigaction action {};
  action.sa_sigaction = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void add_crash_action(CrashAction action) {
  for (auto& slot : actions)
    if (slot.load() == action) return;
  for (auto& slot : actions) {
    CrashAction empty = nullptr;
    if (slot.compare_exchange_strong(empty, action)) return;
  }
}

void remove_crash_action(CrashAction action) {
  for (auto& slot : actions) {
    CrashAction expected = action;
    slot.compare_exchange_strong(expected, nullptr);
  }
}

void install_signal_handlers() {
  if (installed) return;
  installed = true;
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  sigaltstack(&stack, nullptr);
  for (int s : kEnds) install(s, false);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) install(s, false);
  for (int s : kFaults) install(s, true);
  // A write to a pipe or socket without a reader fails with EPIPE instead.
  signal(SIGPIPE, SIG_IGN);
}


SignalWatch::SignalWatch() {
  untaken = 0;
  if (pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) pipe_fds[0] = pipe_fds[1] = -1;
  install_signal_handlers();
}

SignalWatch::~SignalWatch() {
  const int fds[2] = {pipe_fds[0], pipe_fds[1]};
  pipe_fds[0] = pipe_fds[1] = -1;
  for (int fd : fds)
    if (fd >= 0) close(fd);
}

int SignalWatch::wait_fd() const { return pipe_fds[0]; }

int SignalWatch::take() {
  unsigned char byte;
  if (pipe_fds[0] < 0 || read(pipe_fds[0], &byte, 1) != 1) return 0;
  untaken = 0;
  return byte;
}

}  // namespace host
