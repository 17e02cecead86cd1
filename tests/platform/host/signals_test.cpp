#include "platform/host/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace {

void say_crash_action() { [[maybe_unused]] ssize_t n = write(2, "crash action ran\n", 17); }

TEST(SignalWatch, EndsOfTheRunAreQueuedForTheMachine) {
  host::SignalWatch watch;
  EXPECT_EQ(watch.take(), 0);
  for (int signal_number : {SIGTERM, SIGHUP, SIGQUIT, SIGXCPU}) {
    SCOPED_TRACE(signal_number);
    raise(signal_number);
    EXPECT_EQ(watch.take(), signal_number);
    EXPECT_EQ(watch.take(), 0);
  }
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

}  // namespace
