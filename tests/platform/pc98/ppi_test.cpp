/*
 * Exercises the parallel port chip through the bus: line inputs on port B, switches on port A, and
 * the port C latch with its beeper and interrupt bits. The two hooks append to vectors, so the
 * tests check which changes were reported as well as the final state.
 */
#include "platform/pc98/ppi.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class PpiTest : public ::testing::Test {
 protected:
  // Reset comes after the hooks are installed, so any change it reported would land in the
  // vectors.
  PpiTest() {
    ppi.bind(bus);
    ppi.on_port_c = [this](uint8_t v) { port_c.push_back(v); };
    ppi.on_beeper = [this](bool on) { beeper.push_back(on); };
    ppi.reset();
  }
  pc98::Ppi ppi{0xF3};
  pc98::PortBus bus;
  std::vector<uint8_t> port_c;
  std::vector<bool> beeper;
};

// An asserted input clears its bit: CI is bit 7, CTS bit 6 and CD bit 5. CTS alone therefore gives
// E0h - 40h = A0h.
TEST_F(PpiTest, PortBShowsTheLineInputsActiveLow) {
  struct Case { bool cts, cd, ci; uint8_t port_b; };
  const Case cases[] = {
      {false, false, false, 0xE0},
      {true, false, false, 0xA0},
      {false, true, false, 0xC0},
      {false, false, true, 0x60},
      {true, true, true, 0x00},
  };
  for (const auto& c : cases) {
    ppi.cts = [&] { return c.cts; };
    ppi.cd = [&] { return c.cd; };
    ppi.ci = [&] { return c.ci; };
    EXPECT_EQ(bus.read(pc98::kPpiPortB), c.port_b) << c.cts << c.cd << c.ci;
  }
}

TEST(Ppi, UnconnectedInputsReadNotAssertedAndPortAIsTheSwitches) {
  pc98::Ppi ppi;
  pc98::PortBus bus;
  ppi.bind(bus);
  EXPECT_EQ(bus.read(pc98::kPpiPortB) & 0xE0, 0xE0);
  EXPECT_EQ(bus.read(pc98::kPpiPortA), 0xFF);
  pc98::Ppi other(0xF3);
  EXPECT_EQ(other.read_port_a(), 0xF3);
}

TEST_F(PpiTest, ResetLeavesBeeperOffAndInterruptsDisabled) {
  EXPECT_EQ(bus.read(pc98::kPpiPortC), pc98::kPortCBeeperOff);
  EXPECT_FALSE(ppi.beeper_on());
  EXPECT_FALSE(ppi.rx_interrupt_enabled());
  EXPECT_TRUE(port_c.empty());  // nothing changed
  // 06h clears bit 3, which turns the beeper on; the reset must then report it off again.
  bus.write(pc98::kPpiControl, 0x06);
  bus.write(pc98::kPpiPortC, 0x07);  // enables on, beeper still on
  ppi.reset();
  EXPECT_EQ(bus.read(pc98::kPpiPortC), pc98::kPortCBeeperOff);
  EXPECT_EQ(beeper, (std::vector<bool>{true, false}));
}

TEST_F(PpiTest, ReceiveInterruptEnableAsSerialOpenSetsIt) {
  // Read 35h, clear bits 0..2, set bit 0, write it back.
  bus.write(pc98::kPpiPortC, static_cast<uint8_t>((bus.read(pc98::kPpiPortC) & ~0x07) | 0x01));
  EXPECT_TRUE(ppi.rx_interrupt_enabled());
  EXPECT_EQ(port_c, (std::vector<uint8_t>{0x09}));
  EXPECT_TRUE(beeper.empty());
  bus.write(pc98::kPpiPortC, 0x09);  // no change, no call
  EXPECT_EQ(port_c.size(), 1u);
}

// With bit 7 clear, a control byte changes one bit of port C: bits 1 to 3 choose it and bit 0 is
// its new value. 0Fh thus sets bit 7. The steps build on each other, starting from 08h.
TEST_F(PpiTest, BitSetResetCommands) {
  struct Step { uint8_t control; uint8_t port_c; bool beeper; };
  const Step steps[] = {
      {0x06, 0x00, true},   // beeper on
      {0x01, 0x01, true},   // bit 0 set: receive interrupt enabled
      {0x07, 0x09, false},  // beeper off, bit 0 kept
      {0x9B, 0x09, false},  // a mode word keeps the port
      {0x00, 0x08, false},
      {0x0F, 0x88, false},  // bit 7
  };
  for (const auto& s : steps) {
    bus.write(pc98::kPpiControl, s.control);
    SCOPED_TRACE(int(s.control));
    EXPECT_EQ(bus.read(pc98::kPpiPortC), s.port_c);
    EXPECT_EQ(ppi.beeper_on(), s.beeper);
  }
  EXPECT_EQ(beeper, (std::vector<bool>{true, false}));
  // Six commands give five reports, because the mode word leaves the port as it was.
  EXPECT_EQ(port_c, (std::vector<uint8_t>{0x00, 0x01, 0x09, 0x08, 0x88}));
}

TEST_F(PpiTest, BeeperHookHearsOnlyChanges) {
  for (uint8_t c : {0x06, 0x06, 0x07, 0x07, 0x06, 0x07}) bus.write(pc98::kPpiControl, c);
  EXPECT_EQ(beeper, (std::vector<bool>{true, false, true, false}));
}

}  // namespace
