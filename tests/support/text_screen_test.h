// A fixture for tests of what is made of the text screen: a cleared
// screen, and a cell set by its two bytes.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/pc98/text_screen.h"

namespace test_support {

class TextScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { screen.reset(); }
  void put(int row, int column, uint8_t first, uint8_t second = 0) {
    screen.cell(row, column)[0] = first;
    screen.cell(row, column)[1] = second;
  }
  pc98::TextScreen screen;
};

}  // namespace test_support
