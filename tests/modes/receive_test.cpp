// Receive mode on the bench: its keys, the way over to transmit mode, and
// the keyboard capture of MES-0.
#include <cstring>
#include <string>
#include <vector>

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

// The log file follows the traffic: what came in is on disk a second later,
// while the mode still runs (read when the line's next byte is taken).
TEST_F(ReceiveTest, ReceivedTextIsInTheFileWithinASecond) {
  std::string on_disk;
  bench.line.set_event_sink([&](const host::ScriptLine::Event& event) {
    if (event.kind == host::ScriptLine::Event::Kind::kRx && event.value == '#')
      on_disk = bench.read_file("TEST.LOG");
  });
  const int64_t now = machine_now();
  bench.line.deliver(now + bench.seconds(0.1), "CQ DE JA2XYZ\r");
  bench.line.deliver(now + bench.seconds(1.4), "#");
  type(3, "\x1b");
  EXPECT_EQ(receive_mode(), 1);
  EXPECT_TRUE(std::regex_match(on_disk, std::regex(test_support::banner("RX") + "CQ DE JA2XYZ\r\n"))) << on_disk;
}

// So it does while a prompt waits for its answer (his call here): the log
// writes from DOS's idle interrupt.
TEST_F(ReceiveTest, TextReceivedDuringAPromptIsInTheFileWithinASecond) {
  std::vector<std::string> on_disk;
  bench.line.set_event_sink([&](const host::ScriptLine::Event& event) {
    if (event.kind == host::ScriptLine::Event::Kind::kRx && event.value == '#')
      on_disk.push_back(bench.read_file("TEST.LOG"));
  });
  const int64_t now = machine_now();
  bench.line.deliver(now + bench.seconds(0.1), "CQ DE JA2XYZ\r");
  type(0.5, "\x01");  // the his-call prompt waits for its answer
  bench.line.deliver(now + bench.seconds(0.8), "QRZ\r");
  bench.line.deliver(now + bench.seconds(2.5), "#");
  bench.line.deliver(now + bench.seconds(3.2), "AGAIN\r");
  bench.line.deliver(now + bench.seconds(5), "#");
  type(6, "\r\x1b");
  EXPECT_EQ(receive_mode(), 1);
  ASSERT_EQ(on_disk.size(), 2u);
  const std::string rx = test_support::banner("RX");
  EXPECT_TRUE(std::regex_match(on_disk[0], std::regex(rx + "CQ DE JA2XYZ\r\nQRZ\r\n"))) << on_disk[0];
  EXPECT_TRUE(std::regex_match(on_disk[1], std::regex(rx + "CQ DE JA2XYZ\r\nQRZ\r\n#AGAIN\r\n"))) << on_disk[1];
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

namespace {

// A whole QSO through the program: a CQ received, his call captured onto
// F1, the serial number onto F10, both sent with typed text, back to
// receive, the period ended, the program left.
TEST(QsoScenarioTest, FromACqHeardToTheEndOfTheRun) {
  test_support::Bench bench;
  bench.write_file("QSO.RTY", "TITLE\nqso\n");
  bench.keys.type(0, "1\r");
  bench.line.deliver(bench.seconds(20), "CQ CQ DE JA2XYZ JA2XYZ K\r");
  bench.keys.type(bench.seconds(25), "\x01");
  bench.keys.type(bench.seconds(26), "\r");    // IS THIS HIS CALL [ JA2XYZ ] ? yes
  bench.keys.type(bench.seconds(27), "\x15");  // serial number 001
  bench.keys.type(bench.seconds(28), "^");
  bench.keys.press_function(bench.seconds(30), 1);
  bench.keys.type(bench.seconds(31), "ur 599 ");
  bench.keys.press_function(bench.seconds(32), 10);
  bench.keys.type(bench.seconds(33), "tu\\");
  bench.keys.type(bench.seconds(40), "\x1b");
  bench.keys.type(bench.seconds(41), "X\r");
  ASSERT_EQ(bench.run({"JA1ABC", "QSO.RTY", "0"}), 0);

  const std::string sent = bench.line.sent();
  const std::string transmission = std::string("\x14") + "JA2XYZ UR 599 001 TU" + test_support::kEndMark;
  EXPECT_NE(sent.find(transmission), std::string::npos) << sent;
  const std::string log = bench.read_file("890315.log");
  const std::string period =
      // The TNC's start-up text comes out with the first received text.
      test_support::banner("RX") + "\r\n\r\nK\r\nCQ CQ DE JA2XYZ JA2XYZ K\r\n" + test_support::banner("TX") +
      "JA2XYZ UR 599 001 TU\\\\{3}" + test_support::banner("RX");
  EXPECT_TRUE(std::regex_search(log, std::regex(period))) << log;
}

}  // namespace
