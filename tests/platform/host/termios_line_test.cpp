/*
 * Tests the serial line on kernel ptys, without hardware: settings first, then byte transfer,
 * timing, locking, restoring and recovery from a lost device, and at the end the decoder for the
 * kernel's error marks. The fixture opens a pty pair and hands the slave's path to the line; bytes
 * written on the master arrive through the line's pump and receive, and bytes the line sends are
 * read from the master. The tests pass the time in as an argument, so pacing and retries are
 * checked at exact instants. Where notices are checked too, a virtual clock is moved along beside
 * those arguments, because the notices take their times from it.
 */
#include "platform/host/termios_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/line_test_util.h"
#include "platform/host/notices.h"
#include "support/temp_dir.h"

namespace {

using host::LineSettings;
using host::TermiosLine;
using line_test::read_bytes;
using line_test::receive_bytes;
using line_test::send_text;

// A kernel pty pair stands in for the serial device: the line opens the
// slave by its path, the test plays the TNC on the master and looks at the
// slave's settings through a descriptor of its own.
class TermiosLineTest : public ::testing::Test {
 protected:
  // The settings are saved before a line opens the slave, so that a test can compare them with
  // what the line leaves behind.
  void SetUp() override {
    char name[128];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0) << std::strerror(errno);
    path_ = name;
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
  }
  // A test that closes a descriptor itself must set it to -1, or it would be closed a second time
  // here.
  void TearDown() override {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  // Locks go into the fixture's own directory, away from the system's. A failed open is only
  // recorded and gives null, so callers assert on the result before using it.
  std::unique_ptr<TermiosLine> open_line(const std::string& path) {
    std::string error;
    auto line = TermiosLine::open(path, &error, locks_.string());
    EXPECT_TRUE(line) << error;
    return line;
  }
  termios slave_settings() {
    termios t{};
    EXPECT_EQ(tcgetattr(slave_, &t), 0);
    return t;
  }

  int master_ = -1, slave_ = -1;
  std::string path_;
  termios before_{};
  test_support::TempDir locks_;  // the UUCP lock directory
};

// INPCK with PARMRK makes the kernel put FFh 00h before a bad byte and double a real FFh, which is
// the input MarkDecoder expects. ICRNL and OPOST must be off, or carriage returns and output bytes
// could be changed on the way.
void expect_raw(const termios& t) {
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
  EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
  EXPECT_EQ(t.c_iflag & (INPCK | PARMRK), tcflag_t(INPCK | PARMRK));
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_cc[VMIN], 1);
}

TEST(TermiosSettings, MapSpeedAndFramingOntoRawMode) {
  struct Case {
    LineSettings settings;
    speed_t speed;
    tcflag_t size;
    bool parity, odd, two_stop;
  };
  const Case cases[] = {
      {{1200, 8, 'N', 1}, B1200, CS8, false, false, false},
      {{9600, 7, 'E', 2}, B9600, CS7, true, false, true},
      {{300, 8, 'O', 1}, B300, CS8, true, true, false},
      {{50, 5, 'N', 2}, B50, CS5, false, false, true},
      {{115200, 6, 'O', 1}, B115200, CS6, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings.baud);
    // The struct starts with the opposite of raw mode, with odd parity and two stop bits set. The
    // 1200 8N1 case therefore passes only if make_termios clears old bits as well as setting new
    // ones.
    termios t{};
    t.c_lflag = ICANON | ECHO | ISIG;
    t.c_iflag = IXON | ICRNL;
    t.c_cflag = CRTSCTS | PARENB | PARODD | CSTOPB | CS8;
    t.c_oflag = OPOST;
    std::string error;
    ASSERT_TRUE(TermiosLine::make_termios(c.settings, &t, &error)) << error;
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(cfgetispeed(&t), c.speed);
    EXPECT_EQ(t.c_cflag & CSIZE, c.size);
    EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parity);
    EXPECT_EQ((t.c_cflag & PARODD) != 0, c.odd);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop);
    expect_raw(t);
  }
}

// A pty takes the speed and the stop bits but always keeps 8 bits and no
// parity, so only those are looked at on the device.
TEST_F(TermiosLineTest, ConfigureReachesTheDevice) {
  auto line = open_line(path_);
  ASSERT_TRUE(line);
  line->configure(0, {1200, 8, 'N', 1});
  termios t = slave_settings();
  EXPECT_EQ(cfgetospeed(&t), speed_t(B1200));
  EXPECT_EQ(cfgetispeed(&t), speed_t(B1200));
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t(CS8));
  expect_raw(t);

  // A second configure on the open line must replace the first: the speed changes and CSTOPB,
  // clear until now, is set.
  line->configure(0, {9600, 8, 'N', 2});
  t = slave_settings();
  EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(line->fault(), "");
}

TEST_F(TermiosLineTest, UnsupportedSettingsKeepThePortAsItWasAndSaySo) {
  struct Case {
    LineSettings settings;
    const char* error;
  };
  const Case cases[] = {
      {{1234, 8, 'N', 1}, "unsupported speed 1234"},
      {{1200, 9, 'N', 1}, "unsupported data bits 9"},
      {{1200, 8, 'M', 1}, "unsupported parity M"},
      {{1200, 8, 'N', 3}, "unsupported stop bits 3"},
  };
  auto line = open_line(path_);
  ASSERT_TRUE(line);
  // A valid setting comes first, so that each refused one has a known state to leave alone: 9600
  // bit/s must still be on the device after every case.
  line->configure(0, {9600, 8, 'N', 1});
  for (const Case& c : cases) {
    line->configure(0, c.settings);
    EXPECT_EQ(line->fault(), path_ + ": " + c.error);
    const termios t = slave_settings();
    EXPECT_EQ(cfgetospeed(&t), speed_t(B9600)) << c.error;
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8)) << c.error;
  }
  // The next setting that is accepted also clears the fault text left by the refused ones.
  line->configure(0, {1200, 8, 'N', 1});
  EXPECT_EQ(line->fault(), "");
  const termios t = slave_settings();
  EXPECT_EQ(cfgetospeed(&t), speed_t(B1200));
}

TEST_F(TermiosLineTest, BytesGoBothWays) {
  auto line = open_line(path_);
  ASSERT_TRUE(line);
  uint8_t byte, errors;
  EXPECT_FALSE(line->receive(0, &byte, &errors));
  // FFh and 00h come through as data: the kernel doubles a real FFh.
  const std::string from_tnc("CQ\xff\x00 DE\r", 8);
  // The length is given explicitly because of the 00h inside. FFh followed by 00h is also how an
  // error mark begins; the kernel's doubling of the FFh is what tells the two apart, and the zero
  // flags below confirm it.
  ASSERT_EQ(write(master_, from_tnc.data(), from_tnc.size()), ssize_t(from_tnc.size()));
  std::string flags;
  EXPECT_EQ(receive_bytes(*line, from_tnc.size(), 0, &flags), from_tnc);
  EXPECT_EQ(flags, std::string(from_tnc.size(), '\0'));

  send_text(*line, "K\r\xff");
  EXPECT_EQ(read_bytes(master_, 3), "K\r\xff");
  EXPECT_EQ(line->next_event(0), host::kNever);  // nothing left waiting
}

// More than the line holds: it stops reading when full, the kernel keeps
// the rest, and every byte still comes through once the program reads.
TEST_F(TermiosLineTest, AFullBufferLeavesTheRestInTheKernel) {
  auto line = open_line(path_);
  ASSERT_TRUE(line);
  std::string data(host::RxBuffer::kSize + 6000, '\0');
  // The values run from 0 to 250 and repeat only after 251 bytes, so a shift or a swapped block
  // shows up in the comparison. FFh never occurs, so the kernel doubles nothing here.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 % 251);
  // One thread plays both ends: a blocking write into a full pty would wait for a reader that
  // never gets its turn.
  ASSERT_EQ(fcntl(master_, F_SETFL, O_NONBLOCK), 0);
  size_t written = 0;
  // Offers everything not yet accepted and counts what the kernel took; a refused write leaves the
  // count as it was, to be tried again later.
  auto write_more = [&] {
    const ssize_t n = write(master_, data.data() + written, data.size() - written);
    if (n > 0) written += static_cast<size_t>(n);
  };
  while (line->wait_fd() != -1) {  // -1 once full: a readable fd must not wake the machine
    write_more();
    ASSERT_TRUE(line_test::wait_readable(line->wait_fd()));
    line->pump(0);
  }
  std::string got;
  uint8_t byte, errors;
  for (;;) {
    while (line->receive(0, &byte, &errors)) got.push_back(static_cast<char>(byte));
    // This check comes before the wait, since after the last byte nothing more would make the
    // descriptor readable. Emptying the buffer first gives the line room to read again.
    if (got.size() == data.size()) break;
    write_more();
    if (!line_test::wait_readable(line->wait_fd())) break;
    line->pump(0);
  }
  EXPECT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data);
}

// Bytes read together came one after another at the line's rate at most:
// each can be taken from the latest time it may have come, never sooner.
TEST_F(TermiosLineTest, BytesReadTogetherComeAtTheLinesPace) {
  using host::kMillisecond;
  // A character is ten bits with its start and stop bit, about 8.33 ms. Four bytes found at 140 ms
  // after a rest are thus due at about 115, 123.3, 131.7 and 140 ms. With the previous pump at 120
  // ms, 115 is too early, and the first byte shares the second's 123.3 ms.
  constexpr int64_t kChar = 10 * host::kSecond / 1200;  // 8N1 at 1200 bit/s
  const struct {
    const char* name;
    bool rate_known;
    int64_t previous_pump, pump;
    std::vector<int64_t> expected;  // when each byte can be taken
  } cases[] = {
      {"after a rest", true, 100 * kMillisecond, 140 * kMillisecond,
       {140 * kMillisecond - 3 * kChar, 140 * kMillisecond - 2 * kChar, 140 * kMillisecond - kChar, 140 * kMillisecond}},
      // Not before the pump that found none of them.
      {"soon after the last pump", true, 120 * kMillisecond, 140 * kMillisecond,
       {140 * kMillisecond - 2 * kChar, 140 * kMillisecond - 2 * kChar, 140 * kMillisecond - kChar, 140 * kMillisecond}},
      {"no rate", false, 100 * kMillisecond, 140 * kMillisecond,
       {140 * kMillisecond, 140 * kMillisecond, 140 * kMillisecond, 140 * kMillisecond}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto line = open_line(path_);
    ASSERT_TRUE(line);
    if (c.rate_known) line->configure(0, {1200, 8, 'N', 1});
    // This pump finds nothing and so sets the earliest time for the bytes; it has to run before
    // the write.
    line->pump(c.previous_pump);
    ASSERT_EQ(write(master_, "TEST", 4), 4);
    // Waits until all four bytes are queued on the slave. If the next pump found only some of
    // them, the expected times would not hold.
    int queued = 0;
    while (queued < 4 && line_test::wait_readable(slave_)) ASSERT_EQ(ioctl(slave_, FIONREAD, &queued), 0);
    line->pump(c.pump);
    for (size_t i = 0; i < c.expected.size(); ++i) {
      uint8_t byte, errors;
      // One tick before its time a byte is refused and its due time reported exactly; at that time
      // it is handed over.
      EXPECT_FALSE(line->receive(c.expected[i] - 1, &byte, &errors)) << i;
      EXPECT_EQ(line->receive_ready_at(c.expected[i] - 1), c.expected[i]) << i;
      ASSERT_TRUE(line->receive(c.expected[i], &byte, &errors)) << i;
      EXPECT_EQ(byte, "TEST"[i]);
    }
  }
}

TEST_F(TermiosLineTest, ASecondOpenIsRefusedAsBusy) {
  auto line = open_line(path_);
  ASSERT_TRUE(line);
  const std::string lock = locks_.string() + "/" + host::UucpLock::file_name(path_);
  std::string error;
  EXPECT_EQ(TermiosLine::open(path_, &error, locks_.string()), nullptr);
  EXPECT_EQ(error, path_ + " is busy (locked by process " + std::to_string(getpid()) + " in " + lock + ")");
  // Without the lock file, flock still keeps a second open out, and
  // /proc/locks tells whose it is.
  EXPECT_EQ(TermiosLine::open(path_, &error, test_support::TempDir().string()), nullptr);
  EXPECT_EQ(error, path_ + " is busy (held by process " + std::to_string(getpid()) + " (tekben_tests))");
  line.reset();
  EXPECT_FALSE(std::filesystem::exists(lock)) << "the lock file goes with the line";
  EXPECT_TRUE(open_line(path_));  // free again once the first is gone
}

// The second path exists and can be opened but is no terminal, which gives ENOTTY instead of
// ENOENT.
TEST(TermiosLineOpen, FailuresNameTheDeviceAndTheReason) {
  const struct {
    const char* path;
    std::string error;
  } cases[] = {
      {"/nonexistent/ttyUSB9", std::string("cannot open /nonexistent/ttyUSB9: ") + std::strerror(ENOENT)},
      {"/dev/null", std::string("/dev/null is not a serial device: ") + std::strerror(ENOTTY)},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(TermiosLine::open(c.path, &error), nullptr) << c.path;
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(TermiosLineTest, PutsBackTheSettingsFoundAtOpen) {
  ASSERT_NE(before_.c_lflag & ICANON, 0u);  // openpty's default: a cooked terminal
  {
    auto line = open_line(path_);
    ASSERT_TRUE(line);
    line->configure(0, {9600, 7, 'E', 2});
    // Shows that the line really changed the mode; otherwise finding the old settings afterwards
    // would prove nothing.
    ASSERT_EQ(slave_settings().c_lflag & ICANON, 0u);
  }
  const termios after = slave_settings();
  EXPECT_EQ(after.c_iflag, before_.c_iflag);
  EXPECT_EQ(after.c_oflag, before_.c_oflag);
  EXPECT_EQ(after.c_cflag, before_.c_cflag);
  EXPECT_EQ(after.c_lflag, before_.c_lflag);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before_));
}

TEST_F(TermiosLineTest, AptyHasNoModemLinesSoCtsAndDsrReadAsserted) {
  auto line = open_line(path_);
  ASSERT_TRUE(line);
  line->set_modem(0, true, true);
  EXPECT_TRUE(line->cts(0));
  EXPECT_TRUE(line->dsr(0));
  line->set_modem(0, false, false);
  EXPECT_TRUE(line->cts(0));
}

// The device path is a symlink, as /dev/serial/by-id names are: unplugging
// closes the pty, plugging in again points the name at a new one.
TEST_F(TermiosLineTest, AVanishedDeviceIsReportedAndReopenedEverySecond) {
  char dir[] = "/tmp/tekben-line-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string link = std::string(dir) + "/ttyTNC";
  ASSERT_EQ(symlink(path_.c_str(), link.c_str()), 0);

  // The clock starts at 13:05:09, so t0, five seconds on, is the 13:05:14 in the messages, and the
  // return four seconds later is 13:05:18.
  host::VirtualClock clock({2026, 12, 20, 0, 13, 5, 9, 0});
  host::Notices notices(clock);
  auto line = open_line(link);
  ASSERT_TRUE(line);
  line->configure(0, {9600, 8, 'N', 1});
  const int64_t t0 = 5 * host::kSecond;
  clock.wait_until(t0, nullptr, 0);

  close(master_);
  master_ = -1;
  close(slave_);
  slave_ = -1;
  ASSERT_TRUE(line_test::wait_readable(line->wait_fd()));  // the hang-up wakes a wait
  line->pump(t0);
  EXPECT_EQ(line->fault().rfind(link + ": ", 0), 0u) << line->fault();
  EXPECT_NE(line->fault().find("reopen"), std::string::npos) << line->fault();
  EXPECT_FALSE(line->cts(t0));
  EXPECT_FALSE(line->dsr(t0));
  // A hung-up descriptor stays readable, so offering it would end every wait at once; the retry
  // time below wakes the loop instead.
  EXPECT_EQ(line->wait_fd(), -1);
  EXPECT_EQ(line->next_event(t0), t0 + host::kSecond);
  EXPECT_EQ(notices.status(host::StatusItem::kLine), link + " down since 13:05:14");
  line->send(t0, 'X');
  EXPECT_EQ(line->dropped(), 1u);

  line->pump(t0 + host::kSecond);  // nothing there yet
  EXPECT_FALSE(line->up());
  // The next try is counted from the failed one, a second later each time.
  EXPECT_EQ(line->next_event(t0 + host::kSecond), t0 + 2 * host::kSecond);

  char name[128];
  ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
  ASSERT_EQ(unlink(link.c_str()), 0);
  ASSERT_EQ(symlink(name, link.c_str()), 0);
  line->pump(t0 + 1500 * host::kMillisecond);
  EXPECT_FALSE(line->up());  // not before the second is up
  // Another program holds the new device for a while: told once.
  const int other = open(name, O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  // A flock belongs to the open file description, so this descriptor shuts the line out although
  // both are in the same process. Closing it releases the lock.
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  line->pump(t0 + 2 * host::kSecond);
  line->pump(t0 + 3 * host::kSecond);
  EXPECT_FALSE(line->up());
  close(other);
  clock.wait_until(t0 + 4 * host::kSecond, nullptr, 0);
  line->pump(t0 + 4 * host::kSecond);
  ASSERT_TRUE(line->up());
  EXPECT_EQ(line->fault(), "");
  // The operator is told what happened, with the times.
  ASSERT_EQ(notices.kept().size(), 3u);
  EXPECT_EQ(notices.kept()[0].text.rfind("line lost: " + link + ": ", 0), 0u) << notices.kept()[0].text;
  EXPECT_EQ(notices.kept()[1].text,
            "line not back: " + link + " is busy (held by process " + std::to_string(getpid()) + " (tekben_tests))");
  EXPECT_EQ(notices.kept()[2].text, "line back: " + link + " (lost at 13:05:14, back at 13:05:18, 4 s)");
  EXPECT_EQ(notices.status(host::StatusItem::kLine), "");  // as it was before the loss
  EXPECT_TRUE(line->cts(t0 + 4 * host::kSecond));
  // Nothing has called configure since the loss, so the speed on the new pty shows that the line
  // applied its last settings again.
  EXPECT_EQ(cfgetospeed(&static_cast<const termios&>(slave_settings())), speed_t(B9600));

  ASSERT_EQ(write(master_, "RY", 2), 2);
  EXPECT_EQ(receive_bytes(*line, 2, t0 + 4 * host::kSecond), "RY");
  send_text(*line, "OK");
  EXPECT_EQ(read_bytes(master_, 2), "OK");

  line.reset();
  unlink(link.c_str());
  rmdir(dir);
}

// FFh FFh stands for one real FFh, and FFh 00h x for x received with the error given in marked. A
// marked 00h counts as a framing error even when marked says parity, and FFh before any other byte
// passes through as data.
TEST(MarkDecoder, UndoesTheKernelsMarks) {
  const struct {
    std::string in;
    uint8_t marked;
    std::string bytes, errors;
  } cases[] = {
      {"AB", host::kLineFramingError, "AB", std::string(2, '\0')},
      {std::string("\xff\xff", 2), host::kLineFramingError, "\xff", std::string(1, '\0')},
      {std::string("\xff\x00" "A", 3), host::kLineFramingError, "A", "\x20"},
      {std::string("\xff\x00" "A", 3), host::kLineParityError, "A", "\x08"},
      {std::string("\xff\x00\x00", 3), host::kLineParityError, std::string(1, '\0'), "\x20"},
      {std::string("\xff" "C", 2), host::kLineFramingError, "\xff" "C", std::string(2, '\0')},
      {std::string("\xff\xff\xff\x00" "Z!", 6), host::kLineFramingError, "\xffZ!",
       std::string("\0\x20\0", 3)},
  };
  for (const auto& c : cases) {
    // The decoder remembers a started mark between calls, so each case gets a fresh one.
    host::MarkDecoder decoder;
    std::string bytes, errors;
    for (char ch : c.in)
      decoder.feed(static_cast<uint8_t>(ch), c.marked, [&](uint8_t b, uint8_t e) {
        bytes.push_back(static_cast<char>(b));
        errors.push_back(static_cast<char>(e));
      });
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(errors, c.errors);
  }
}

}  // namespace
