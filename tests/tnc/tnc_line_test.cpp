#include "tnc/tnc_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host/clock.h"

namespace {

constexpr int64_t kMs = host::kMillisecond;

// Reads the line as the machine does: sleeps to the earlier of the line's
// next byte and its next event, pumps, receives.
struct Reader {
  explicit Reader(host::Line& l) : line(l) {}
  host::Line& line;
  int64_t now = 0;
  std::string got;
  std::vector<int64_t> at;

  void run_to(int64_t until) {
    for (;;) {
      line.pump(now);
      uint8_t byte, errors = 0xFF;
      while (line.receive(now, &byte, &errors)) {
        EXPECT_EQ(errors, 0);
        got.push_back(static_cast<char>(byte));
        at.push_back(now);
      }
      const int64_t next = std::min(line.receive_ready_at(now), line.next_event(now));
      ASSERT_GT(next, now);
      if (next > until) break;
      now = next;
    }
    now = until;
  }
};

TEST(SimLine, IsTheSimulatorBehindTheLineInterface) {
  tnc::SimLine sim;
  host::Line& line = sim;
  Reader reader(line);
  line.configure(0, host::LineSettings{});
  line.set_modem(0, true, true);
  EXPECT_TRUE(sim.dtr());
  EXPECT_TRUE(sim.rts());
  EXPECT_TRUE(line.dsr(0));
  EXPECT_TRUE(line.cts(0));
  EXPECT_EQ(line.receive_ready_at(0), host::kNever);
  EXPECT_EQ(line.next_event(0), host::kNever);  // nothing happens by itself yet

  for (char c : std::string("\x03MYCALL JA1ABC\r")) line.send(0, static_cast<uint8_t>(c));
  EXPECT_EQ(line.receive_ready_at(0), 8'333'333);  // 1200 bit/s, ten bits a byte
  reader.run_to(2000 * kMs);
  EXPECT_EQ(reader.got, "\r\ncmd:MYCALL JA1ABC\r\nMYCALL was NOCALL\r\ncmd:");
  for (size_t i = 1; i < reader.at.size(); ++i)
    EXPECT_EQ(reader.at[i] - reader.at[i - 1], reader.at[1] - reader.at[0]) << i;
  EXPECT_EQ(sim.simulator().mycall(), "JA1ABC");

  // A faster port brings the bytes faster.
  line.configure(reader.now, host::LineSettings{9600, 8, 'N', 1});
  reader.got.clear();
  reader.at.clear();
  for (char c : std::string("\x03")) line.send(reader.now, static_cast<uint8_t>(c));
  reader.run_to(reader.now + 100 * kMs);
  ASSERT_EQ(reader.got, "\r\ncmd:");
  EXPECT_EQ(reader.at[1] - reader.at[0], 1'041'666);
}

TEST(SimLine, CtsAndTheBandReachTheLine) {
  tnc::Config config;
  config.buffer_size = 64;
  config.high_water = 16;
  config.low_water = 4;
  tnc::SimLine sim(config);
  host::Line& line = sim;
  Reader reader(line);
  for (char c : std::string("\x03" "ECHO OFF\rK\r\x14")) line.send(0, static_cast<uint8_t>(c));
  for (int i = 0; i < 17; ++i) line.send(0, 'R');
  EXPECT_FALSE(line.cts(0));
  // Once enough has gone out on the air, CTS comes back by itself.
  const int64_t change = line.next_event(0);
  EXPECT_GT(change, 0);
  reader.run_to(20'000 * kMs);
  EXPECT_TRUE(line.cts(reader.now));
  line.send(reader.now, 0x04);
  reader.got.clear();
  reader.run_to(reader.now + 30'000 * kMs);
  EXPECT_NE(reader.got.find("CQ CQ CQ DE "), std::string::npos) << reader.got;
}

}  // namespace
