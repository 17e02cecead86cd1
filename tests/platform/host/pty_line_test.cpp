#include "platform/host/pty_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/host/line_test_util.h"

namespace {

using host::PtyLine;
using line_test::read_bytes;
using line_test::receive_bytes;
using line_test::send_text;

std::unique_ptr<PtyLine> open_pty() {
  std::string error;
  auto line = PtyLine::open(&error);
  EXPECT_TRUE(line) << error;
  return line;
}

// The external TNC program opens the slave by path.
int attach_peer(const PtyLine& line) {
  const int fd = ::open(line.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << line.path();
  return fd;
}

TEST(PtyLine, BytesGoBothWaysRawThroughThePath) {
  auto line = open_pty();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->path().rfind("/dev/pts/", 0), 0u) << line->path();
  EXPECT_TRUE(line->cts(0));
  EXPECT_TRUE(line->dsr(0));
  const int peer = attach_peer(*line);
  ASSERT_GE(peer, 0);

  // Raw both ways: no CR/LF translation, no echo, 8 bits.
  ASSERT_EQ(write(peer, "RX\r\n\xe9", 5), 5);
  EXPECT_EQ(receive_bytes(*line, 5), "RX\r\n\xe9");
  send_text(*line, "TX\n\r\x03");
  EXPECT_EQ(read_bytes(peer, 5), "TX\n\r\x03");
  // Had the pty echoed what the line sent, it would come before this.
  ASSERT_EQ(write(peer, "!", 1), 1);
  EXPECT_EQ(receive_bytes(*line, 1), "!");
  close(peer);
}

TEST(PtyLine, AProgramCanLeaveAndAnotherCome) {
  auto line = open_pty();
  ASSERT_TRUE(line);
  int peer = attach_peer(*line);
  ASSERT_GE(peer, 0);
  close(peer);

  line->pump(0);
  EXPECT_EQ(line->fault(), "");
  EXPECT_TRUE(line->up());
  send_text(*line, "QRV\r");  // waits in the pty for whoever comes next

  peer = attach_peer(*line);
  ASSERT_GE(peer, 0);
  EXPECT_EQ(read_bytes(peer, 4), "QRV\r");
  ASSERT_EQ(write(peer, "OK", 2), 2);
  EXPECT_EQ(receive_bytes(*line, 2), "OK");
  close(peer);
}

TEST(PtyLine, AByteCanBeTakenFromThePumpThatReadItOn) {
  // A machine catching up after a late wake asks for bytes at times before
  // the host read them: they must not come sooner than they came.
  auto line = open_pty();
  ASSERT_TRUE(line);
  const int peer = attach_peer(*line);
  ASSERT_GE(peer, 0);
  ASSERT_EQ(write(peer, "AB", 2), 2);
  ASSERT_TRUE(line_test::wait_readable(line->wait_fd()));
  line->pump(1000);
  ASSERT_EQ(write(peer, "C", 1), 1);
  ASSERT_TRUE(line_test::wait_readable(line->wait_fd()));
  line->pump(5000);
  const struct {
    int64_t at;
    int64_t ready_at;
    const char* taken;
  } steps[] = {{500, 1000, ""}, {1000, 1000, "AB"}, {4999, 5000, ""}, {5000, 5000, "C"}, {6000, host::kNever, ""}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.at);
    EXPECT_EQ(line->receive_ready_at(step.at), step.ready_at);
    std::string taken;
    uint8_t byte, errors;
    while (line->receive(step.at, &byte, &errors)) taken.push_back(static_cast<char>(byte));
    EXPECT_EQ(taken, step.taken);
  }
  close(peer);
}

}  // namespace
