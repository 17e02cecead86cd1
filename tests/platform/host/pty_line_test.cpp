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

}  // namespace
