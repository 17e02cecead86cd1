// The serial port driver on the machine: set-up and tear-down, the receive
// interrupt, and what rx_status reports.
#include "link/serial.h"

#include "link/link_bench.h"
#include "link/pump.h"
#include "platform/ports.h"

namespace {

using test_support::LinkBench;
using test_support::run_for;

// Ten bits, with the start and stop bit, at 1200 bit/s take 8.333 ms; machine time is in
// nanoseconds.
constexpr int64_t kCharacter = 8'333'333;  // one character at 1200 bit/s, 8N1

// The port is not opened in a SetUp, so that a test can look at the state before serial_open. The
// accessors read the devices themselves, not the driver's own variables.
class SerialTest : public LinkBench {
 protected:
  const pc98::UsartState& usart() const { return bench.machine->usart().state(); }
  uint8_t imr() const { return bench.machine->pic().imr(); }
};

TEST_F(SerialTest, OpenProgramsTheUsartAndTheInterruptsAndCloseUndoesThem) {
  set_baud_rate();
  serial_open();
  // 8 data bits, no parity, one stop bit and a clock of 16 times the bit rate.
  EXPECT_EQ(usart().mode.raw, 0x4E);
  EXPECT_EQ(usart().command.raw, 0x17);  // receive state
  EXPECT_EQ(bench.line.settings().baud, 1200);
  // A clear mask bit lets the interrupt through; bit 4 belongs to vector 0Ch, which is 08h + 4.
  EXPECT_EQ(imr() & 0x10, 0);
  EXPECT_EQ(inp(0x35) & 0x07, 0x01);
  EXPECT_TRUE(bench.machine->interrupts_enabled());

  // The call returns the command from before the change. 37h is 17h with the RTS bit, 20h, added.
  EXPECT_EQ(set_command_bits(0xFF, 0x37), 0x17);
  EXPECT_EQ(UsartCommand, 0x37);
  serial_close();
  EXPECT_EQ(usart().command.raw, 0x00);
  EXPECT_EQ(UsartCommand, 0x37) << "the state value stays";
  EXPECT_EQ(imr() & 0x10, 0x10);
  EXPECT_FALSE(bench.line.dtr());
}

TEST_F(SerialTest, OpenTwiceAndCloseOnceRestoresTheFirstVector) {
  const InterruptHandler before = dos_get_vector(0x0C);
  serial_open();
  // The second open must not save rx_interrupt as the old vector, or the close would put the
  // driver's own handler back.
  serial_open();
  EXPECT_EQ(dos_get_vector(0x0C), rx_interrupt);
  serial_close();
  EXPECT_EQ(dos_get_vector(0x0C), before);
  serial_close();  // not hooked: only the USART is switched off
  EXPECT_EQ(dos_get_vector(0x0C), before);
}

TEST_F(SerialTest, FramingErrorIsStoredAndReportedOnce) {
  set_baud_rate();
  serial_open();
  bench.line.deliver(test_support::machine_now(), "A", host::kLineFramingError);
  bench.line.deliver(test_support::machine_now(), "B");
  run_for(3 * kCharacter);
  // Kept in a variable because reading the status uses up the error: the next call gives verdict
  // 0. The count is not used up, and the damaged byte can still be fetched.
  const RxStatus first = rx_status();
  EXPECT_EQ(first.count, 2);
  // The mask takes in parity (08h), overrun (10h) and framing (20h), so this also shows that the
  // other two are clear.
  EXPECT_EQ(first.bits & 0x38, 0x20);
  EXPECT_EQ(first.verdict, 4100);
  EXPECT_EQ(rx_status().verdict, 0);
  EXPECT_EQ(rx_get(), 'A');
  EXPECT_EQ(rx_get(), 'B');
  EXPECT_EQ(rx_status().count, 0);
}

// A status with DSR or FE makes the handler write the command byte again,
// which clears the USART's error flags (ER is set); PE alone does not.
TEST(SerialCases, CommandRewrittenOnDsrOrFramingError) {
  struct Case {
    bool dsr;
    uint8_t errors;
    uint8_t left_in_usart;
  };
  const Case cases[] = {
      {true, host::kLineParityError, 0},
      {false, host::kLineParityError, host::kLineParityError},
      {false, host::kLineFramingError, 0},
  };
  for (const Case& c : cases) {
    test_support::Bench bench;
    program_reset();
    bench.line.set_dsr(0, c.dsr);
    set_baud_rate();
    serial_open();
    bench.line.deliver(test_support::machine_now(), "X", c.errors);
    run_for(2 * kCharacter);
    // Shows that the handler ran; without it, flags reading 0 could just mean that no byte had
    // come.
    ASSERT_EQ(rx_status().count, 1);
    EXPECT_EQ(bench.machine->usart().state().errors, c.left_in_usart)
        << "dsr " << c.dsr << " errors " << int(c.errors);
  }
}

TEST_F(SerialTest, FullRingKeeps511AndReportsTheOverrun) {
  set_baud_rate();
  serial_open();
  std::string bytes;
  for (int i = 0; i < 512; ++i) bytes += static_cast<char>('A' + i % 26);
  bench.line.deliver(test_support::machine_now(), bytes);
  // One character time more than the 512 bytes need, so that the last has surely arrived.
  run_for(513 * kCharacter);
  const RxStatus status = rx_status();
  EXPECT_EQ(status.count, 511);
  EXPECT_EQ(status.bits & 0x10, 0x10);
  EXPECT_EQ(status.verdict, 4100);
  std::string got;
  for (int i = 0; i < 511; ++i) got += static_cast<char>(rx_get());
  // The bytes already stored win: the 512th is the one dropped, and nothing older is overwritten.
  EXPECT_EQ(got, bytes.substr(0, 511));
  // Room again: the next byte is kept.
  bench.line.deliver(test_support::machine_now(), "Z");
  run_for(2 * kCharacter);
  ASSERT_EQ(rx_status().count, 1);
  EXPECT_EQ(rx_get(), 'Z');
}

TEST(SerialCases, ClockFamilies) {
  struct Case {
    bool eight_mhz;
    int16_t family;
  };
  for (const Case c : {Case{true, 8}, Case{false, 10}}) {
    test_support::Bench bench("1989-03-15 09:30:00", c.eight_mhz);
    program_reset();
    EXPECT_EQ(set_baud_rate(), c.family);
    timer_install();
    serial_open();
    EXPECT_EQ(bench.line.settings().baud, 1200) << c.family;
    // Counter 0 gives a tick every 10 ms on either family.
    const uint8_t start = tick_count();
    run_for(test_support::kTick * 100);
    // The cast keeps the difference right when the byte wraps: from 200 the count reaches 44, and
    // 44 - 200 is 100 modulo 256.
    EXPECT_EQ(static_cast<uint8_t>(tick_count() - start), 100) << c.family;
  }
}

}  // namespace
