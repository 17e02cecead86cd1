// A disk that fills: the DOS kernel keeps what the file would not take and
// writes it once there is room.  The limit is the process's own file-size
// limit (RLIMIT_FSIZE, with SIGXFSZ ignored so that write(2) gives EFBIG):
// the kernel's real write path, run anywhere without privileges.
#include "platform/pc98/write_behind.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/notices.h"
#include "platform/pc98/dos_kernel.h"
#include "platform/cpu.h"
#include "platform/dos.h"
#include "support/bench.h"
#include "support/temp_dir.h"

namespace {

// Every test works on one log file in a directory of its own. The file-size limit belongs to the
// whole process, so each test must leave it as it found it. The members declared before kernel_
// outlive it, because members are destroyed in reverse order.
class WriteBehindTest : public ::testing::Test {
 protected:
  // The limit is saved first, since room_for() and room_again() both build on the saved one. The
  // default action of SIGXFSZ ends the process, so it has to be ignored before a test lowers the
  // limit.
  void SetUp() override {
    getrlimit(RLIMIT_FSIZE, &saved_limit_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &saved_xfsz_);
    kernel_ = std::make_unique<pc98::DosKernel>(pc98::DosHooks{}, pc98::DosConfig{dir_.string(), {}});
    handle_ = kernel_->create("890315.log");
  }
  // gtest runs this after a failed ASSERT too, so a limit of 0 does not reach the next test.
  void TearDown() override {
    setrlimit(RLIMIT_FSIZE, &saved_limit_);
    sigaction(SIGXFSZ, &saved_xfsz_, nullptr);
  }

  // Files may grow to `bytes` from now on.
  void room_for(rlim_t bytes) {
    // Just the soft limit moves. An unprivileged process that lowered its hard limit could not
    // raise it again, and room_again() would fail.
    rlimit limit = saved_limit_;
    limit.rlim_cur = bytes;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  void room_again() { ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved_limit_), 0); }

  // The caller must be told that all its bytes were taken, even when the disk took a part of them
  // or none.
  void write(const std::string& text) {
    EXPECT_EQ(kernel_->write(handle_, text.data(), static_cast<unsigned>(text.size())),
              static_cast<int>(text.size()));
  }
  // Opens the file afresh through its own stream, so it shows what has reached the file and not
  // what the kernel still holds.
  std::string file() const {
    std::ifstream in(dir_.path() / "890315.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> notices() const {
    std::vector<std::string> texts;
    for (const host::Notice& n : notices_.kept()) texts.push_back(n.text);
    return texts;
  }

  test_support::TempDir dir_;
  host::VirtualClock clock_{{1989, 3, 15, 3, 9, 30, 0, 0}};
  host::Notices notices_{clock_};
  std::unique_ptr<pc98::DosKernel> kernel_;
  int handle_ = -1;
  rlimit saved_limit_{};
  struct sigaction saved_xfsz_ {};
};

std::string numbered(int first, int count) {
  std::string text;
  for (int i = first; i < first + count; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

TEST_F(WriteBehindTest, WhatTheDiskWouldNotTakeIsWrittenInOrderOnceThereIsRoom) {
  ASSERT_GE(handle_, 0);
  const std::string before = numbered(1, 100), during = numbered(101, 100), more = numbered(201, 50);
  // `before` is 892 bytes (9 lines of 8, 90 of 9, one of 10), so files may grow to 902.
  room_for(before.size() + 10);
  write(before);
  write(during);  // 10 bytes fit, the rest waits
  EXPECT_TRUE(kernel_->writes_waiting());
  EXPECT_EQ(file().size(), before.size() + 10);
  write(more);  // after what waits, not in between
  kernel_->retry_writes();
  EXPECT_TRUE(kernel_->writes_waiting());  // still no room

  room_again();
  kernel_->retry_writes();
  EXPECT_FALSE(kernel_->writes_waiting());
  EXPECT_EQ(file(), before + during + more);
  EXPECT_EQ(kernel_->bytes_lost(), 0u);
  // One notice when the waiting begins and one when it ends; the second write and the failed retry
  // add none. Caught up are 1000 - 10 + 500 = 1490 bytes.
  EXPECT_EQ(notices(), (std::vector<std::string>{
                           "cannot write 890315.log (File too large): keeping the text, up to 1 MiB, and trying "
                           "again every few seconds",
                           "890315.log written again: " + std::to_string(during.size() - 10 + more.size()) +
                               " bytes caught up"}));
}

TEST_F(WriteBehindTest, PastTheBoundTheLossIsCountedAndMarkedWhereItHappened) {
  ASSERT_GE(handle_, 0);
  write("start\r\n");
  // "start\r\n" is exactly 7 bytes, so nothing written from here on fits.
  room_for(7);
  const std::string block(64 * 1024, 'k');
  // Fills the waiting text to the bound exactly, which needs a kLimit that is a multiple of the 64
  // KiB block.
  for (size_t kept = 0; kept < pc98::WriteBehind::kLimit; kept += block.size()) write(block);
  write(std::string(300, 'x'));  // past the bound: given up
  write(std::string(200, 'y'));
  EXPECT_EQ(kernel_->bytes_lost(), pc98::WriteBehind::kLimit + 500);  // lost, or still waiting

  room_again();
  kernel_->retry_writes();
  write("after\r\n");
  // Both lost writes, 300 and 200 bytes, share one mark. It stands after the waiting text and
  // before what was written later.
  const std::string mark = "\r\n*** 500 bytes lost here (File too large) ***\r\n";
  const std::string expected = "start\r\n" + std::string(pc98::WriteBehind::kLimit, 'k') + mark + "after\r\n";
  const std::string text = file();
  EXPECT_EQ(text.size(), expected.size());
  // Compared as a bool so that a failure prints the end of the text and not all of it.
  EXPECT_TRUE(text == expected) << text.substr(pc98::WriteBehind::kLimit);
  EXPECT_EQ(kernel_->bytes_lost(), 500u);
  const std::vector<std::string> said = notices();
  ASSERT_EQ(said.size(), 3u);
  EXPECT_EQ(said[1], "890315.log: 1 MiB is waiting for room; what comes now is lost, and counted");
  // The mark is counted among the bytes caught up, because it goes to the file with them.
  EXPECT_EQ(said[2], "890315.log written again: " + std::to_string(pc98::WriteBehind::kLimit + mark.size()) +
                         " bytes caught up, 500 bytes lost");
}

TEST_F(WriteBehindTest, AFileClosedWhileItsTextWaitsIsIncomplete) {
  ASSERT_GE(handle_, 0);
  room_for(0);
  write(numbered(1, 10));
  // close() still returns 0; the loss of the 81 bytes shows in bytes_lost() and in the second
  // notice.
  EXPECT_EQ(kernel_->close(handle_), 0);
  EXPECT_EQ(file(), "");
  EXPECT_EQ(kernel_->bytes_lost(), numbered(1, 10).size());
  ASSERT_EQ(notices().size(), 2u);
  EXPECT_EQ(notices()[1], "890315.log is incomplete: " + std::to_string(numbered(1, 10).size()) +
                              " bytes never written (File too large)");
}

// The machine tries again every few seconds while it waits, with nothing
// else written meanwhile.
TEST_F(WriteBehindTest, TheMachineTriesAgainEveryFewSecondsWhileItWaits) {
  test_support::Bench bench;
  bench.on_machine([&] {
    const int log = dos_create("890315.log");
    ASSERT_GE(log, 0);
    room_for(0);
    EXPECT_EQ(dos_write(log, "kept\r\n", 6), 6);
    pc98::Machine& machine = pc98::Machine::current();
    // One second more than the retry interval, so a retry has come due and found no room.
    machine.wait_until(machine.now() + pc98::Machine::kWriteRetry + host::kSecond);
    EXPECT_EQ(bench.read_file("890315.log"), "");  // still no room
    room_again();
    const int64_t room_at = machine.now();
    while (machine.dos().writes_waiting() && machine.now() < room_at + 10 * host::kSecond) cpu_idle();
    EXPECT_EQ(bench.read_file("890315.log"), "kept\r\n");
    // Retries keep coming at the same interval, so the text is out at most one interval after
    // there is room.
    EXPECT_LE(machine.now() - room_at, pc98::Machine::kWriteRetry);
    dos_close(log);
  });
}

}  // namespace
