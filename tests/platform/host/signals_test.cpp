#include "platform/host/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

void say_crash_action() { [[maybe_unused]] ssize_t n = write(2, "crash action ran\n", 17); }

const int kEndsOfTheRun[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT,   SIGXCPU, SIGUSR1,  SIGUSR2, SIGALRM,
                             SIGPOLL, SIGPROF, SIGVTALRM, SIGSTKFLT, SIGPWR,  SIGRTMIN, SIGRTMIN + 1, SIGRTMAX};

// Sets the signals' dispositions for a test and gives the inherited ones
// back after it: a suite started with some of them ignored (a background
// job ignores SIGQUIT and SIGINT, nohup SIGHUP) tests the same.
class Dispositions {
 public:
  explicit Dispositions(void (*handler)(int)) {
    for (int signal_number : kEndsOfTheRun) {
      struct sigaction action {};
      action.sa_handler = handler;
      sigaction(signal_number, &action, &saved_[signal_number]);
    }
  }
  ~Dispositions() {
    for (int signal_number : kEndsOfTheRun) sigaction(signal_number, &saved_[signal_number], nullptr);
  }

 private:
  struct sigaction saved_[NSIG] {};
};

TEST(SignalWatch, EndsOfTheRunAreQueuedForTheMachine) {
  const Dispositions defaults(SIG_DFL);
  host::SignalWatch watch;
  EXPECT_EQ(watch.take(), 0);
  for (int signal_number : kEndsOfTheRun) {
    SCOPED_TRACE(signal_number);
    raise(signal_number);
    EXPECT_EQ(watch.take(), signal_number);
    EXPECT_EQ(watch.take(), 0);
  }
}

TEST(SignalWatch, ASignalIgnoredAtTheStartStaysIgnored) {
  const Dispositions ignored(SIG_IGN);
  host::SignalWatch watch;
  for (int signal_number : kEndsOfTheRun) {
    SCOPED_TRACE(signal_number);
    raise(signal_number);
    EXPECT_EQ(watch.take(), 0);
    struct sigaction now {};
    sigaction(signal_number, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
  }
}

// SIGXFSZ from the process's own write (the kernel sends it as from the
// process itself) lets the write fail with EFBIG; sent by another process
// it ends the run.  SIGPIPE is ignored.
TEST(SignalWatch, AFileTooLargeOrABrokenPipeIsTheWritersToHandle) {
  host::SignalWatch watch;
  raise(SIGXFSZ);
  raise(SIGPIPE);
  EXPECT_EQ(watch.take(), 0);
  const pid_t parent = getpid();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(kill(parent, SIGXFSZ) == 0 ? 0 : 1);
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  ASSERT_EQ(waited, child);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(watch.take(), SIGXFSZ);
}

TEST(SignalWatchDeathTest, AFaultRunsTheCrashActionsAndTakesItsCourse) {
  EXPECT_EXIT(
      {
        host::SignalWatch watch;
        host::add_crash_action(say_crash_action);
        std::abort();
      },
      ::testing::KilledBySignal(SIGABRT), "crash action ran");
}

TEST(SignalWatchDeathTest, ASecondEndBeforeTheFirstIsTakenLeavesAtOnce) {
  EXPECT_EXIT(
      {
        host::SignalWatch watch;
        host::add_crash_action(say_crash_action);
        raise(SIGTERM);  // queued; nobody takes it
        raise(SIGHUP);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(128 + SIGHUP), "crash action ran");
}

TEST(SignalWatchDeathTest, ASignalIgnoredAtTheStartStaysIgnored) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, no handlers yet
  EXPECT_EXIT(
      {
        signal(SIGXFSZ, SIG_IGN);
        host::SignalWatch watch;
        raise(SIGXFSZ);
        if (watch.take() == 0) [[maybe_unused]] ssize_t n = write(2, "still ignored\n", 14);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "still ignored");
}

void say_handled(int) { [[maybe_unused]] ssize_t n = write(2, "their handler ran\n", 18); }

TEST(SignalWatchDeathTest, AnEndSignalSomeoneElseHandlesStaysTheirs) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        signal(SIGALRM, say_handled);
        host::SignalWatch watch;
        raise(SIGALRM);
        if (watch.take() == 0) [[maybe_unused]] ssize_t n = write(2, "and the run goes on\n", 20);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "their handler ran\nand the run goes on");
}

}  // namespace
