// The machine as a whole: interrupts from real chip programming, waits on
// the virtual clock, and the BIOS and keyboard services.
#include "platform/pc98/machine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/bios.h"
#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/ports.h"
#include "platform/vram.h"
#include "support/bench.h"

namespace {

using test_support::Bench;

// What the handlers saw, shared with the test body as a handler's data.
struct Seen {
  std::vector<int64_t> ticks;
  std::vector<uint8_t> bytes;
  std::vector<std::string> order;
  bool rx_waits = false;  // the serial handler enables interrupts and waits
} seen;

int64_t now() { return pc98::Machine::current().now(); }

void tick_handler() {
  seen.ticks.push_back(now());
  seen.order.push_back("tick");
  outp(0x00, 0x20);
}

void rx_handler() {
  seen.order.push_back("rx+");
  if (inp(0x32) & 0x02) seen.bytes.push_back(inp(0x30));
  if (seen.rx_waits) {
    cpu_sti();
    cpu_count_delay(10000);  // 20 ms: a tick must come in between
  }
  seen.order.push_back("rx-");
  outp(0x00, 0x20);
}

void start_timer() {
  outp(0x77, 0x36);
  outp(0x71, 0x00);
  outp(0x71, 0x60);  // 24576: 10 ms on the 10 MHz family
  dos_set_vector(0x08, tick_handler);
  outp(0x02, inp(0x02) & ~0x01);
}

void open_serial() {
  outp(0x77, 0xB6);
  outp(0x75, 128);
  outp(0x75, 0);
  for (int i = 0; i < 3; ++i) outp(0x32, 0x00);
  outp(0x32, 0x40);
  outp(0x32, 0x4E);
  outp(0x32, 0x17);
  dos_set_vector(0x0C, rx_handler);
  outp(0x35, (inp(0x35) & ~0x07) | 0x01);
  outp(0x02, inp(0x02) & ~0x10);
}

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override { seen = Seen{}; }
  Bench bench;
};

TEST_F(MachineTest, TimerTicksEveryTenMillisecondsWhileTheProgramIdles) {
  start_timer();
  while (seen.ticks.size() < 100) cpu_idle();
  EXPECT_EQ(seen.ticks.front(), 10'000'000);
  EXPECT_EQ(seen.ticks.back(), 1'000'000'000);
  for (size_t i = 1; i < seen.ticks.size(); ++i)
    EXPECT_EQ(seen.ticks[i] - seen.ticks[i - 1], 10'000'000);
}

TEST_F(MachineTest, InterruptsWaitWhileDisabled) {
  start_timer();
  cpu_cli();
  cpu_count_delay(25000);  // 50 ms with interrupts off
  EXPECT_TRUE(seen.ticks.empty());
  EXPECT_EQ(cpu_save_flags() & kInterruptFlag, 0);
  cpu_sti();
  EXPECT_EQ(seen.ticks.size(), 1u);  // the pending request, once
  EXPECT_EQ(seen.ticks[0], 50'000'000);
}

TEST_F(MachineTest, ReceivedBytesRaiseIrq4AtTheLineRate) {
  open_serial();
  bench.line.deliver(0, "TNC");
  while (seen.bytes.size() < 3) cpu_idle();
  EXPECT_EQ(std::string(seen.bytes.begin(), seen.bytes.end()), "TNC");
  // Three bytes at 1200 bit/s: the last one arrives two character times in.
  EXPECT_EQ(now(), 2 * 8'333'333);
  EXPECT_EQ(bench.line.settings().baud, 1200);
}

TEST_F(MachineTest, ReceiveInterruptNeedsThePortCEnable) {
  open_serial();
  outp(0x35, inp(0x35) & ~0x01);
  bench.line.deliver(0, "X");
  cpu_count_delay(50000);
  EXPECT_TRUE(seen.bytes.empty());
  EXPECT_TRUE(inp(0x32) & 0x02);  // the byte waits in the USART
}

TEST_F(MachineTest, TimerPreemptsASerialHandlerThatEnablesInterrupts) {
  seen.rx_waits = true;
  start_timer();
  open_serial();
  bench.line.deliver(3'000'000, "A");
  while (seen.bytes.empty() || seen.order.back() != "rx-") cpu_idle();
  // The tick at 10 ms falls inside the serial handler's 20 ms wait.
  const std::vector<std::string> expected = {"rx+", "tick", "tick", "rx-"};
  EXPECT_EQ(std::vector<std::string>(seen.order.begin(), seen.order.begin() + 4), expected);
}

TEST_F(MachineTest, DefaultHandlersEndTheInterrupt) {
  open_serial();
  dos_set_vector(0x0C, dos_get_vector(0x0D));  // an untouched IRQ vector
  bench.line.deliver(0, "AB");
  cpu_count_delay(20000);
  bench.machine->enter();
  EXPECT_EQ(bench.machine->pic().isr(), 0);
}

TEST_F(MachineTest, BeeperFollowsTheSystemPort) {
  cpu_count_delay(500);
  outp(0x37, 0x06);
  cpu_count_delay(1000);
  outp(0x37, 0x07);
  ASSERT_EQ(bench.beeper.changes().size(), 2u);
  EXPECT_EQ(bench.beeper.changes()[0].time, 1'000'000);
  EXPECT_TRUE(bench.beeper.changes()[0].on);
  EXPECT_EQ(bench.beeper.changes()[1].time, 3'000'000);
}

TEST_F(MachineTest, KeyTestIdlesAndFunctionKeysTypeTheirStrings) {
  start_timer();
  EXPECT_FALSE(dos_key_waiting());
  EXPECT_EQ(now(), 10'000'000);  // the test slept until the next tick
  uint8_t block[kFunctionKeyBlockBytes];
  bios_fkey_read(block);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 2), "\x1bS");  // F1's default
  std::memset(block, 0, 16);
  std::memcpy(block, "JH1XYZ ", 7);
  bios_fkey_write(block);
  bench.keys.press_function(now(), 1);
  bench.keys.type(now(), "k");
  std::string typed;
  while (typed.size() < 8) typed += static_cast<char>(dos_read_key());
  EXPECT_EQ(typed, "JH1XYZ k");
}

TEST_F(MachineTest, CalendarAndWorkArea) {
  uint8_t calendar[6];
  bios_calendar_read(calendar);
  const uint8_t expected[6] = {0x89, 0x33, 0x15, 0x09, 0x30, 0x00};  // Wednesday in the low nibble
  EXPECT_EQ(std::memcmp(calendar, expected, 6), 0);
  EXPECT_EQ(peek_bios(0x0501) & 0x80, 0);
  Bench eight_mhz("2026-12-20 23:59:59", true);
  EXPECT_EQ(peek_bios(0x0501) & 0x80, 0x80);
  const DosDate date = dos_get_date();
  EXPECT_EQ(date.year, 2026);
  EXPECT_EQ(date.weekday, 0);
}

TEST_F(MachineTest, TextVramIsTheScreensCharacterPlane) {
  uint8_t* vram = text_vram();
  vram[160 * 3 + 2 * 5] = 'K';
  vram[160 * 3 + 2 * 6] = 0x87;
  EXPECT_EQ(bench.row(3).substr(0, 9), "     K\u2588");
  std::fputs("\x1b[2;1HDE", dos_stdout);
  EXPECT_EQ(bench.row(1).substr(0, 2), "DE");
}

TEST_F(MachineTest, IdleWithNothingAheadIsAnError) {
  EXPECT_THROW(cpu_idle(), std::logic_error);
}

}  // namespace
