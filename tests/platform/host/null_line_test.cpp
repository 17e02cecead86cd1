/*
 * Holds the line without a device to its promises: whatever is sent, nothing comes back, both
 * handshake inputs read true, and there is no descriptor, event or fault to wait for.
 */
#include "platform/host/null_line.h"

#include <gtest/gtest.h>

namespace {

TEST(NullLine, IsAlwaysReadyAndNeverSaysAnything) {
  host::NullLine line;
  line.configure(0, {1200, 8, 'N', 1});
  line.set_modem(0, true, true);
  for (int i = 0; i < 300; ++i) line.send(i, static_cast<uint8_t>(i));
  line.pump(1000);
  uint8_t byte, errors;
  EXPECT_FALSE(line.receive(1000, &byte, &errors));
  EXPECT_TRUE(line.cts(1000));
  EXPECT_TRUE(line.dsr(1000));
  EXPECT_EQ(line.wait_fd(), -1);
  EXPECT_EQ(line.next_event(1000), host::kNever);
  EXPECT_EQ(line.fault(), "");
}

}  // namespace
