// PTT on real devices: a kernel pty for the serial forms (a pty has no
// modem control lines, so what can be shown is that it is refused with a
// clear error, never taken as keyed), and Hamlib's own rig server with its
// dummy rig for CAT, asked over its socket whether the transmitter is keyed.
#include "tnc/ptt.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/host/uucp_lock.h"
#include "support/rig_server.h"
#include "support/temp_dir.h"

namespace {

using test_support::RigServer;

// A kernel pty; its slave stands in for a serial port.
struct KernelPty {
  KernelPty() {
    char name[128];
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
  }
  ~KernelPty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  int master = -1, slave = -1;
  std::string path;
};

TEST(Ptt, RefusesWhatItCannotKeyWithAClearError) {
  const KernelPty kernel_pty;
  ASSERT_FALSE(kernel_pty.path.empty());
  const std::string& pty = kernel_pty.path;
  const struct {
    std::string setting;
    const char* says;
  } cases[] = {
      {"rts:" + pty, "has no modem control lines to key"},
      {"dtr:" + pty, "has no modem control lines to key"},
      {"rts:/dev/null", "has no modem control lines to key"},
      {"dtr:/nonexistent/ttyUSB9", "cannot open /nonexistent/ttyUSB9: No such file"},
      {"rts:", "bad PTT \"rts:\""},
      {"cts:/dev/ttyS0", "bad PTT"},
      {"VOX", "bad PTT"},
      {"hamlib:1", "bad PTT"},
      {"hamlib:abc:/dev/ttyUSB0", "bad Hamlib rig model \"abc\""},
      {"hamlib:999999:/dev/ttyUSB0", "Hamlib knows no rig model 999999"},
      {"hamlib:2:127.0.0.1:1", "cannot open rig 2 on 127.0.0.1:1"},
  };
  test_support::TempDir locks;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    std::string error;
    EXPECT_EQ(tnc::open_ptt(c.setting, &error, locks.string()), nullptr);
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

// A port another program has locked is refused without being opened (an
// open would raise its lines); a free one is locked while the PTT holds it.
TEST(Ptt, ASerialPortIsLockedAsTheLineIs) {
  const KernelPty kernel_pty;
  ASSERT_FALSE(kernel_pty.path.empty());
  const std::string& pty = kernel_pty.path;
  test_support::TempDir locks;
  const std::string lock = locks.string() + "/" + host::UucpLock::file_name(pty);
  char owner[16];
  std::snprintf(owner, sizeof owner, "%10d\n", static_cast<int>(getppid()));  // a live process
  locks.write(host::UucpLock::file_name(pty), owner);
  std::string error;
  EXPECT_EQ(tnc::open_ptt("rts:" + pty, &error, locks.string()), nullptr);
  EXPECT_NE(error.find(pty + " is busy (locked by process"), std::string::npos) << error;
  // Free: the port is tried (a pty has no lines to key, so the PTT itself
  // is refused), and its lock is gone again.
  ASSERT_EQ(unlink(lock.c_str()), 0);
  error.clear();
  EXPECT_EQ(tnc::open_ptt("dtr:" + pty, &error, locks.string()), nullptr);
  EXPECT_NE(error.find("has no modem control lines"), std::string::npos) << error;
  EXPECT_NE(access(lock.c_str(), F_OK), 0) << "the lock was left behind";
}

TEST(Ptt, NoneAndVoxKeyNothingAndNeverFail) {
  for (const char* setting : {"none", "vox"}) {
    SCOPED_TRACE(setting);
    std::string error;
    auto ptt = tnc::open_ptt(setting, &error);
    ASSERT_NE(ptt, nullptr) << error;
    EXPECT_TRUE(ptt->key(true));
    EXPECT_TRUE(ptt->keyed());
    EXPECT_TRUE(ptt->key(false));
    EXPECT_FALSE(ptt->keyed());
  }
}

TEST(Ptt, KeysARigThroughHamlibAndReleasesItWhenClosed) {
  RigServer rig;
  ASSERT_EQ(rig.ptt(), "0") << "rigctld did not start";
  std::string error;
  auto ptt = tnc::open_ptt("hamlib:2:" + rig.address(), &error);
  ASSERT_NE(ptt, nullptr) << error;
  EXPECT_EQ(rig.ptt(), "0");
  ASSERT_TRUE(ptt->key(true)) << ptt->error();
  EXPECT_EQ(rig.ptt(), "1");
  ASSERT_TRUE(ptt->key(false)) << ptt->error();
  EXPECT_EQ(rig.ptt(), "0");
  ASSERT_TRUE(ptt->key(true)) << ptt->error();
  ptt.reset();
  EXPECT_EQ(rig.ptt(), "0") << "still keyed after the PTT was closed";
}

// A rig asked whether it answers: yes while its server runs; once it is
// gone, no, with the reason, and a release it cannot take fails.
TEST(Ptt, ARigThatStopsAnsweringIsFoundOut) {
  auto rig = std::make_unique<RigServer>();
  ASSERT_EQ(rig->ptt(), "0") << "rigctld did not start";
  std::string error;
  auto ptt = tnc::open_ptt("hamlib:2:" + rig->address(), &error);
  ASSERT_NE(ptt, nullptr) << error;
  ASSERT_TRUE(ptt->key(true)) << ptt->error();
  EXPECT_TRUE(ptt->check()) << ptt->error();
  const std::string name = "PTT hamlib:2:" + rig->address();
  rig.reset();
  EXPECT_FALSE(ptt->check());
  EXPECT_EQ(ptt->error().rfind(name + ": the rig does not answer: ", 0), 0u) << ptt->error();
  EXPECT_FALSE(ptt->key(false));
  EXPECT_TRUE(ptt->keyed());
}

TEST(Ptt, AFatalSignalReleasesTheRig) {
  RigServer rig;
  ASSERT_EQ(rig.ptt(), "0") << "rigctld did not start";
  int up[2], down[2];  // child to parent, parent to child
  ASSERT_EQ(pipe(up), 0);
  ASSERT_EQ(pipe(down), 0);
  const pid_t child = fork();
  if (child == 0) {
    std::string error;
    auto ptt = tnc::open_ptt("hamlib:2:" + rig.address(), &error);
    if (!ptt || !ptt->key(true)) _exit(1);
    char byte = 'y';
    if (write(up[1], &byte, 1) != 1) _exit(1);
    if (read(down[0], &byte, 1) != 1) _exit(1);  // until the parent has seen it keyed
    abort();
  }
  char got = 0;
  ASSERT_EQ(read(up[0], &got, 1), 1);
  EXPECT_EQ(rig.ptt(), "1");
  ASSERT_EQ(write(down[1], "g", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
  EXPECT_EQ(rig.ptt(), "0") << "a crash left the transmitter keyed";
  for (int fd : {up[0], up[1], down[0], down[1]}) close(fd);
}

bool hamlib_mapped() {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find("libhamlib") != std::string::npos;
}

// Hamlib and the libraries behind it take megabytes once mapped: a process
// maps them only when a rig is asked for.
TEST(Ptt, HamlibIsLoadedOnlyWhenARigIsAskedFor) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process
  EXPECT_EXIT(
      {
        std::string error;
        if (hamlib_mapped() || !tnc::open_ptt("none", &error) || hamlib_mapped()) _exit(1);
        if (tnc::open_ptt("hamlib:2:127.0.0.1:1", &error) || !hamlib_mapped()) _exit(2);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
