// The frequency journal: its lines both ways, what is not a line, and the
// change in force at a moment.
#include "qsolog/journal.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

TEST(JournalTest, Lines) {
  // The offset is given in minutes: 9 * 60 is written +09:00, and -210 is written -03:30.
  EXPECT_EQ(qsolog::journal_line({2026, 12, 21, 9, 30, 5}, 9 * 60, 14080000, "PKTUSB"),
            "2026-12-21T09:30:05+09:00 14080000 PKTUSB");
  // No frequency and no mode are written as "0 -".
  EXPECT_EQ(qsolog::journal_line({2026, 1, 2, 3, 4, 5}, -210, 0, ""),
            "2026-01-02T03:04:05-03:30 0 -");
  struct Case {
    const char* line;
    bool valid;
    int64_t utc, hz;
  };
  // The four valid lines name the same moment: 09:30:05 at +09:00 is 00:30:05 UTC, and 21:00:05 at
  // -03:30 on the day before. A frequency of 0 goes with "-" and with no other mode, and "-" with
  // no other frequency. The frequency is in whole hertz, so "14.080" is refused, as are 30
  // February and an offset of +15:00.
  const Case cases[] = {
      {"2026-12-21T09:30:05+09:00 14080000 PKTUSB", true, 1797813005, 14080000},
      {"2026-12-21T00:30:05+00:00 7040000 RTTY", true, 1797813005, 7040000},
      {"2026-12-20T21:00:05-03:30 7040000 RTTY", true, 1797813005, 7040000},
      {"2026-12-21T09:30:05+09:00 0 -", true, 1797813005, 0},
      {"2026-12-21T09:30:05+09:00 0 RTTY", false, 0, 0},
      {"2026-12-21T09:30:05+09:00 14080000 -", false, 0, 0},
      {"2026-12-21T09:30:05+09:00 14080000", false, 0, 0},
      {"2026-12-21 09:30:05+09:00 14080000 USB", false, 0, 0},
      {"2026-02-30T09:30:05+09:00 14080000 USB", false, 0, 0},
      {"2026-12-21T09:30:05+15:00 14080000 USB", false, 0, 0},
      {"2026-12-21T09:30:05+09:00 14.080 USB", false, 0, 0},
      {"2026-12-21T09:30:05+09:00 14080000 USB LSB", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto change = qsolog::parse_journal_line(c.line);
    ASSERT_EQ(change.has_value(), c.valid);
    if (!change) continue;
    EXPECT_EQ(change->utc, c.utc);
    EXPECT_EQ(change->hz, c.hz);
  }
  // The new extension follows the case of the old one.
  EXPECT_EQ(qsolog::journal_path("logs/890315.log"), "logs/890315.frq");
  EXPECT_EQ(qsolog::journal_path("890315.LOG"), "890315.FRQ");
}

TEST(JournalTest, TheChangeInForce) {
  const test_support::TempDir dir;
  // Out of order, a line that is none, a gap while the rig did not answer.
  dir.write("d.frq",
            "2026-12-21T09:40:00+09:00 14080000 RTTY\r\n"
            "2026-12-21T09:30:00+09:00 7040000 RTTY\r\n"
            "garbage\r\n"
            "2026-12-21T09:50:00+09:00 0 -\r\n"
            "2026-12-21T09:55:00+09:00 21080000 RTTY\r\n");
  qsolog::Journal journal;
  std::string error;
  // One bad line is counted and does not spoil the rest.
  ASSERT_TRUE(journal.read((dir.path() / "d.frq").string(), &error)) << error;
  EXPECT_EQ(journal.bad_lines(), 1u);
  const int64_t at_0930 = 1797813000;  // 2026-12-21 00:30 UTC
  struct Case {
    int64_t utc;
    int64_t hz;  // 0: none in force
  };
  // A change holds from its own second until the next one by time, not by place in the file: 599
  // seconds after 09:30 it is still 7040000, at 600 it is 14080000. From 1200 (09:50) the gap
  // leaves none in force until 1500 (09:55).
  const Case cases[] = {{at_0930 - 1, 0},         {at_0930, 7040000},
                        {at_0930 + 599, 7040000}, {at_0930 + 600, 14080000},
                        {at_0930 + 1200, 0},      {at_0930 + 1500, 21080000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utc - at_0930);
    const qsolog::FrequencyChange* change = journal.at(c.utc);
    // No change and a change to 0 Hz count alike here.
    EXPECT_EQ(change ? change->hz : 0, c.hz);
  }
  // A missing file is an empty journal and not an error.
  qsolog::Journal none;
  EXPECT_TRUE(none.read((dir.path() / "missing.frq").string(), &error));
  EXPECT_TRUE(none.empty());
}

}  // namespace
