// The UUCP lock file against the convention minicom and cu follow: the name
// LCK..NAME, ten characters of process id right-aligned and a newline, a
// lock of a dead process taken over, a live one refused.
#include "platform/host/uucp_lock.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/host/termios_line.h"
#include "support/temp_dir.h"
#include "support/tmux_pane.h"

namespace {

// A file that cannot be opened reads as an empty string, so a missing lock fails a comparison and
// does not throw.
std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Process 1234 becomes six blanks, 1234 and a newline: 11 bytes.
std::string pid_text(long pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10ld\n", pid);
  return text;
}

// The id of a process that has ended.
pid_t dead_pid() {
  // The child is reaped before its id is returned; as a zombie it would still count as an existing
  // process.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST(UucpLock, FileNamesFollowTheDeviceUnderDev) {
  test_support::TempDir dir;
  // The link shows that the lock is named after the device it leads to, so two names for one
  // device share a lock.
  std::filesystem::create_symlink("/dev/null", dir.path() / "usb-FTDI_FT232R-if00-port0");
  const struct {
    std::string device, name;
  } cases[] = {
      {"/dev/ttyUSB7", "LCK..ttyUSB7"},
      {"/dev/pts/3", "LCK..pts_3"},
      {(dir.path() / "usb-FTDI_FT232R-if00-port0").string(), "LCK..null"},
      {"/somewhere/ttyX", "LCK..ttyX"},
  };
  for (const auto& c : cases) EXPECT_EQ(host::UucpLock::file_name(c.device), c.name) << c.device;
}

TEST(UucpLock, TakesAFreeOrStaleLockAndRemovesItAfter) {
  const struct {
    const char* what;
    std::string before;  // the lock file's content before, empty: none
  } cases[] = {
      {"no lock", ""},
      {"the lock of a process that has ended", pid_text(dead_pid())},
      {"a lock without a process id", "garbage\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TempDir dir;
    const std::string path = dir.string() + "/LCK..ttyUSB7";
    if (!c.before.empty()) dir.write("LCK..ttyUSB7", c.before);
    std::string error, note;
    {
      // The inner block ends the lock's life, and its destructor has to remove the file before the
      // checks that follow.
      host::UucpLock lock;
      ASSERT_TRUE(lock.take("/dev/ttyUSB7", dir.string(), &error, &note)) << error;
      EXPECT_EQ(lock.path(), path);
      EXPECT_EQ(read(path), pid_text(getpid()));
      EXPECT_EQ(read(path).size(), 11u);
      EXPECT_TRUE(note.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    size_t left = 0;
    // Counting the entries also catches a leftover under some other name than the lock's own.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++left;
    EXPECT_EQ(left, 0u) << "no temporary file is left behind";
  }
}

TEST(UucpLock, ALiveOwnerIsRefusedAndItsLockKept) {
  // The child sleeps in pause(), so its id stays that of a live process until the SIGKILL below.
  const pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  test_support::TempDir dir;
  dir.write("LCK..ttyUSB7", pid_text(child));
  host::UucpLock lock;
  std::string error, note;
  EXPECT_FALSE(lock.take("/dev/ttyUSB7", dir.string(), &error, &note));
  EXPECT_EQ(error, "/dev/ttyUSB7 is busy (locked by process " + std::to_string(child) + " in " +
                       dir.string() + "/LCK..ttyUSB7)");
  kill(child, SIGKILL);
  // Without this wait the killed child would linger as a zombie and its lock could still look live
  // to the second take.
  waitpid(child, nullptr, 0);
  EXPECT_EQ(read(dir.string() + "/LCK..ttyUSB7"), pid_text(child));
  // Once that process is gone its lock is stale.
  EXPECT_TRUE(lock.take("/dev/ttyUSB7", dir.string(), &error, &note)) << error;
}

TEST(UucpLock, ALockThatIsNoLongerOursIsLeftAlone) {
  test_support::TempDir dir;
  host::UucpLock lock;
  std::string error, note;
  ASSERT_TRUE(lock.take("/dev/ttyUSB7", dir.string(), &error, &note)) << error;
  // Another process's id now stands in the file, as if the lock had been taken over, so release()
  // has to look at the content before it removes anything.
  dir.write("LCK..ttyUSB7", pid_text(getppid()));
  lock.release();
  EXPECT_EQ(read(dir.string() + "/LCK..ttyUSB7"), pid_text(getppid()));
  EXPECT_FALSE(lock.take("/dev/ttyUSB7", dir.string() + "/missing", &error, &note));
  EXPECT_NE(error.find("cannot make the lock file"), std::string::npos) << error;
}

// minicom itself, on a pty, in the system's lock directory: each sees the
// other's lock, and the lock minicom leaves behind when it is killed is
// taken over.
TEST(UucpLock, MinicomAndTekbenKeepEachOtherOut) {
  // The test needs tmux, minicom and a writable lock directory, and is skipped where one is
  // lacking.
  const std::string why = test_support::TmuxPane::unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  if (std::system("command -v minicom >/dev/null 2>&1") != 0) GTEST_SKIP() << "minicom is not installed";
  if (host::UucpLock::default_directory().empty()) GTEST_SKIP() << "no lock directory to write";
  // The pty's slave end serves as the serial device, with a name under /dev that both programs can
  // open.
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  const std::string device = name;
  const std::string lock = host::UucpLock::default_directory() + "/" + host::UucpLock::file_name(device);
  std::string error;
  {
    // Opening the line takes the lock too, in the default directory, as the process id read back
    // below shows.
    auto line = host::TermiosLine::open(device, &error);
    ASSERT_TRUE(line) << error;
    test_support::TmuxPane pane;
    // The echo and sleep keep the pane alive after minicom gives up, so its message can still be
    // read.
    pane.start(100, 30, "minicom -D " + device + "; echo minicom ended; sleep 60");
    EXPECT_TRUE(pane.wait_for("Device " + device + " is locked."));
    EXPECT_EQ(read(lock), pid_text(getpid()));
  }
  EXPECT_FALSE(std::filesystem::exists(lock));
  pid_t minicom = 0;
  {
    test_support::TmuxPane pane;
    pane.start(100, 30, "minicom -D " + device);
    ASSERT_TRUE(pane.wait_for("Welcome to minicom"));
    // stol skips the blanks that pad the id on the left.
    minicom = static_cast<pid_t>(std::stol(read(lock)));
    EXPECT_EQ(host::TermiosLine::open(device, &error), nullptr);
    EXPECT_EQ(error, device + " is busy (locked by process " + std::to_string(minicom) + " in " + lock + ")");
    // Killed with its terminal, minicom leaves its lock behind.
    const int exited = static_cast<int>(syscall(SYS_pidfd_open, minicom, 0));
    // minicom is not this process's child, so waitpid cannot wait for it. The pidfd, opened before
    // the kill, becomes readable when that very process ends; the poll gives it ten seconds.
    ASSERT_GE(exited, 0);
    test_support::TmuxPane::run("kill -9 " + std::to_string(minicom));
    pollfd wait{exited, POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 10000), 1);
    close(exited);
  }
  ASSERT_TRUE(std::filesystem::exists(lock));
  // The file still names the killed minicom, so this open succeeds only by taking over a stale
  // lock.
  auto line = host::TermiosLine::open(device, &error);
  EXPECT_TRUE(line) << error;
  EXPECT_EQ(read(lock), pid_text(getpid()));
  // Closing the line gives up the lock, which lies in the system's directory and not in a
  // temporary one.
  line.reset();
  close(master);
  close(slave);
}

}  // namespace
