// Host signals.  One module owns every handler, so each signal has one
// meaning:
//
//   ends of the run   every signal whose default is to end the process
//                     (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGUSR1,
//                     SIGUSR2, SIGALRM, SIGPOLL, SIGPROF, SIGVTALRM,
//                     SIGSTKFLT, SIGPWR, the real-time signals), SIGXFSZ
//                     sent by another process, and a fault signal (below) that another process sent
//                     with kill(): while a SignalWatch exists they are
//                     queued on a self-pipe that wakes the machine's waits.
//                     The machine turns each into the end of the program,
//                     which runs the program's exit functions (its log is
//                     written and closed) and leaves with status 128 + n;
//                     the terminal is restored on the way out.  The terminal is raw (no ISIG): a SIGINT
//                     comes from another process, never from Ctrl-C.
//   a full file       SIGXFSZ from the kernel (a write past the file-size
//                     limit) is let pass: the write fails with EFBIG, as on
//                     a full disk, and the writer keeps the text.
//   SIGPIPE           ignored: the write fails with EPIPE instead.
//   faults            SIGILL, SIGTRAP, SIGBUS, SIGFPE, SIGSYS, SIGSEGV,
//                     SIGABRT raised by the process itself or the kernel:
//                     the program cannot go on.  The crash actions run
//                     (newest first: the pending log bytes are written,
//                     then the terminal is put back), then the signal takes
//                     its default course.
//   a second end      an end of the run that comes while the first is still
//                     waiting to be taken (a program that no longer waits):
//                     the crash actions run and the process exits with
//                     128 + n at once.
//
// A signal that was ignored when the process started stays ignored (nohup,
// or a harness that ignores SIGXFSZ to get EFBIG from write()), and an end
// signal that a handler already takes stays that handler's (a fuzzer's
// timer on SIGALRM); the fault signals are always ours.
#pragma once

namespace host {

// An async-signal-safe function: plain system calls on what was prepared
// before, no allocation, no locks.
using CrashAction = void (*)();

// At most kCrashActions at once; the same action twice is kept once.
constexpr int kCrashActions = 8;
void add_crash_action(CrashAction action);
void remove_crash_action(CrashAction action);
// Installs the handlers of every signal above (once; later calls do
// nothing).  SignalWatch and the terminal call it.
void install_signal_handlers();

class SignalWatch {
 public:
  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  int wait_fd() const;
  // The oldest end of the run not yet taken, or 0.
  int take();
};

}  // namespace host
