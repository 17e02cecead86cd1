#include "platform/pc98/pic.h"

#include <gtest/gtest.h>

namespace {

class PicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pic.reset();
    pic.bind(bus);
    bus.write(pc98::Pic::kMaskPort, 0x00);
  }
  pc98::PortBus bus;
  pc98::Pic pic;
};

TEST_F(PicTest, FixedPriorityIrq0First) {
  pic.raise(4);
  pic.raise(0);
  EXPECT_EQ(pic.acknowledge(), 0);
  // IRQ 4 waits while IRQ 0 is in service.
  EXPECT_EQ(pic.pending(), -1);
  bus.write(0x00, 0x20);
  EXPECT_EQ(pic.acknowledge(), 4);
  bus.write(0x00, 0x20);
  EXPECT_EQ(pic.isr(), 0);
  EXPECT_EQ(pic.pending(), -1);
}

TEST_F(PicTest, MaskHoldsARequestUntilUnmasked) {
  bus.write(pc98::Pic::kMaskPort, 0x10);
  EXPECT_EQ(bus.read(pc98::Pic::kMaskPort), 0x10);
  pic.raise(4);
  EXPECT_EQ(pic.pending(), -1);
  EXPECT_EQ(pic.irr(), 0x10);
  bus.write(pc98::Pic::kMaskPort, 0x00);
  EXPECT_EQ(pic.acknowledge(), 4);
}

TEST_F(PicTest, NestingOnlyForHigherPriority) {
  pic.raise(4);
  ASSERT_EQ(pic.acknowledge(), 4);
  pic.raise(4);  // the next byte while the first is in service
  EXPECT_EQ(pic.pending(), -1);
  pic.raise(0);  // the timer preempts the serial handler
  EXPECT_EQ(pic.acknowledge(), 0);
  EXPECT_EQ(pic.isr(), 0x11);
  bus.write(0x00, 0x20);  // non-specific EOI ends the highest: IRQ 0
  EXPECT_EQ(pic.isr(), 0x10);
  EXPECT_EQ(pic.pending(), -1);
  bus.write(0x00, 0x20);
  EXPECT_EQ(pic.acknowledge(), 4);
}

TEST_F(PicTest, Ocw3SelectsTheRegisterRead) {
  pic.raise(4);
  EXPECT_EQ(bus.read(0x00), 0x10);  // IRR after reset
  pic.acknowledge();
  bus.write(0x00, 0x0B);
  EXPECT_EQ(bus.read(0x00), 0x10);  // ISR: IRQ 4 in service
  EXPECT_EQ(bus.read(0x00), 0x10);  // stays selected
  bus.write(0x00, 0x0A);
  EXPECT_EQ(bus.read(0x00), 0x00);  // IRR again: nothing requested
  bus.write(0x00, 0x64);            // specific EOI for IRQ 4
  EXPECT_EQ(pic.isr(), 0);
}

TEST_F(PicTest, ResetMasksEverything) {
  pic.reset();
  pic.raise(0);
  EXPECT_EQ(pic.imr(), 0xFF);
  EXPECT_EQ(pic.pending(), -1);
}

}  // namespace
