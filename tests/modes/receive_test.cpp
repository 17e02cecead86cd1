// Receive mode on the bench: its keys, the way over to transmit mode, and
// the keyboard capture of MES-0.
#include <cstring>
#include <string>

#include "link/pump.h"
#include "modes/modes.h"
#include "modes/modes_bench.h"

namespace {

using test_support::machine_now;

class ReceiveTest : public test_support::ModesBench {};

TEST_F(ReceiveTest, EscLeavesAtOnceWithoutSeparatorOrLinkChange) {
  bench.line.deliver(machine_now() + bench.seconds(0.1), "CQ DE JA2XYZ\r");
  type(0, "ab\x10z");  // ignored
  type(1, "\x1b");
  EXPECT_EQ(receive_mode(), 1);
  EXPECT_EQ(LinkMode, kLinkReceive);
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(separators(), 0);
  EXPECT_EQ(bench.row(1).substr(0, 13), "CQ DE JA2XYZ ");
  EXPECT_TRUE(std::regex_match(logged(), std::regex(test_support::banner("RX") + "CQ DE JA2XYZ\r\n")))
      << logged();
}

TEST_F(ReceiveTest, CaretGoesOverToTransmitAfterHalfASecond) {
  type(0.2, "^");
  EXPECT_EQ(receive_mode(), 0);
  EXPECT_EQ(LinkMode, kLinkTransmit);
  // The ^T goes out on the next ticks; the mode returns half a second on.
  const int64_t after_ctrl_t = machine_now() - last_sent_at();
  EXPECT_GE(after_ctrl_t, bench.seconds(0.45));
  EXPECT_LE(after_ctrl_t, bench.seconds(0.5));
  EXPECT_EQ(sent(), "\x14");
  EXPECT_EQ(bench.row(2), std::string(80, '-'));
  EXPECT_EQ(bench.row(23).substr(1, 8), "[TXDATA]");
}

class CaptureTest : public ReceiveTest {
 protected:
  std::string status() const { return bench.row(23).substr(0, 17); }
};

TEST_F(CaptureTest, KeysGoIntoMes0UntilCaret) {
  struct Case {
    const char* what;
    std::string keys, mes0;
  };
  const Case cases[] = {
      {"upper-cased, CR and control keys kept", "\x05hello\x01\rW!^", "HELLO\x01\rW!"},
      {"'^' first keeps MES-0", "\x05^", "OLD TEXT"},
  };
  for (const Case& c : cases) {
    std::strcpy(LongMessages[0], "OLD TEXT");
    type(0, c.keys);
    type(2, "\x1b");
    EXPECT_EQ(receive_mode(), 1) << c.what;
    EXPECT_EQ(LongMessages[0], c.mes0) << c.what;
    EXPECT_EQ(status(), " [MES-0 is SAVED]") << c.what;
    // The monitor line (from column 15, under the status's last two) is wiped.
    EXPECT_EQ(bench.row(23).substr(17), std::string(63, ' ')) << c.what;
  }
  EXPECT_EQ(sent(), "");
}

TEST_F(CaptureTest, TheThousandthCharacterEndsItAndCaretThenStartsTransmit) {
  std::memset(LongMessages[0], 'z', kLongMessageBytes - 1);
  type(0, "\x05" + std::string(1000, 'b') + "^");
  EXPECT_EQ(receive_mode(), 0);
  EXPECT_EQ(std::string(LongMessages[0]), std::string(1000, 'B'));
  EXPECT_EQ(LongMessages[0][1001], 'z');
  EXPECT_EQ(LinkMode, kLinkTransmit);  // its [TXDATA] now stands over the status
}

TEST_F(CaptureTest, StatusWhileCapturing) {
  // Capture status without a mode: the two texts replace each other.
  mes0_status(0);
  EXPECT_EQ(status(), " [MES-0]         ");
  mes0_status(1);
  EXPECT_EQ(status(), " [MES-0 is SAVED]");
}

}  // namespace
