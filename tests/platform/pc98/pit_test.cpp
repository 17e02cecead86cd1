/*
 * Drives the timer through its I/O ports and checks the periods, rates and counts that follow from
 * the divisors. Time is the plain variable now, which the timer reads through a lambda, so a test
 * moves the clock by assigning to it. A test resets the timer with an input frequency and binds it
 * to the bus before it programs a counter.
 */
#include "platform/pc98/pit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class PitTest : public ::testing::Test {
 protected:
  void program(pc98::Port port, uint8_t control, uint16_t divisor) {
    bus.write(pc98::Pit::kControlPort, control);
    bus.write(port, divisor & 0xFF);
    bus.write(port, divisor >> 8);
  }
  int64_t now = 0;
  pc98::PortBus bus;
  pc98::Pit pit{[this] { return now; }};
  std::vector<int> loaded;
};

struct Family {
  int64_t input_hz;
  uint16_t tick_divisor;
  uint16_t serial_divisor;
};

TEST_F(PitTest, BothClockFamiliesGiveTheTickAndTheLineClock) {
  for (const Family& family : {Family{pc98::Pit::kClock8MHzFamily, 19968, 104},
                               Family{pc98::Pit::kClock10MHzFamily, 24576, 128}}) {
    pit.reset(family.input_hz);
    pit.bind(bus);
    loaded.clear();
    pit.on_loaded = [this](int counter) { loaded.push_back(counter); };
    // No divisor is loaded after a reset, so the period is 0; in the second round this also shows
    // that the first family's divisor is gone.
    EXPECT_EQ(pit.period_ns(0), 0);
    program(0x71, 0x36, family.tick_divisor);
    program(0x75, 0xB6, family.serial_divisor);
    EXPECT_EQ(pit.period_ns(0), 10'000'000) << family.input_hz;
    EXPECT_EQ(pit.divisor(0), family.tick_divisor);
    // 19200 Hz, which the USART's x16 mode turns into 1200 bit/s.
    EXPECT_EQ(pit.output_hz(2), 19200) << family.input_hz;
    EXPECT_EQ(loaded, (std::vector<int>{0, 2}));
  }
}

TEST_F(PitTest, LoadsOnlyOnceBothBytesAreWritten) {
  pit.reset(pc98::Pit::kClock10MHzFamily);
  pit.bind(bus);
  pit.on_loaded = [this](int counter) { loaded.push_back(counter); };
  bus.write(0x77, 0x36);
  bus.write(0x71, 0x00);
  EXPECT_TRUE(loaded.empty());
  bus.write(0x71, 0x60);
  EXPECT_EQ(pit.divisor(0), 0x6000u);
  // A zero divisor counts 65536.
  program(0x71, 0x36, 0);
  EXPECT_EQ(pit.divisor(0), 65536u);
}

TEST_F(PitTest, CountIsDerivedFromTimeAndLatches) {
  pit.reset(pc98::Pit::kClock10MHzFamily);
  pit.bind(bus);
  program(0x71, 0x36, 24576);
  now = 5'000'000;  // half a period: 12288 input clocks
  // The latch holds 12288 (3000h) while time moves on; an unlatched read at 7 ms would give about
  // 7372.
  bus.write(0x77, 0x00);  // latch counter 0
  now = 7'000'000;
  const int low = bus.read(0x71);
  const int high = bus.read(0x71);
  EXPECT_EQ(high << 8 | low, 24576 - 12288);
}

}  // namespace
