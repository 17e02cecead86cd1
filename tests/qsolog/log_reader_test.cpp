// Reading the daily log: the blocks and banner times of a log the program
// wrote, and broken logs (garbage, bytes it never writes, banners cut
// short), which give warnings with their lines and never stop the reading.
#include "qsolog/log_reader.h"

#include <gtest/gtest.h>

#include <random>

#include "qsolog/qso_finder.h"
#include "qsolog/scenario_logs.h"

namespace {

using test_support::local;
using test_support::Session;

// The README's walkthrough, short: a CQ heard, answered, the reply.
const std::string& program_log() {
  // Built once, at the first call, and shared by the tests, which must take copies to damage it.
  static const std::string log = test_support::session_log(
      Session()
          .rx("CQ CQ DE JH1XYZ JH1XYZ K\\r")
          .over("jh1xyz de ja1abc 599 001 k")
          .rx("JA1ABC DE JH1XYZ 599 042 K\\r"),
      "CONTEST.RTY", local(9, 30, 0));
  return log;
}

// Returns the whole line around the first place where `text` occurs, without its line end. The
// text must occur in the log. On the first line rfind() gives npos, and adding 1 makes that 0, the
// start of the log.
std::string line_with(const std::string& log, const std::string& text) {
  const size_t at = log.find(text);
  const size_t start = log.rfind('\n', at) + 1;
  return log.substr(start, log.find('\r', at) - start);
}

TEST(LogReaderTest, TheProgramsLog) {
  const std::string& log = program_log();
  const qsolog::LogContents contents = qsolog::read_log(log, "890315.log");
  // The message is evaluated just when the check fails, and then there is a first warning to show.
  EXPECT_TRUE(contents.warnings.empty()) << contents.warnings[0].text;
  ASSERT_EQ(contents.blocks.size(), 3u) << log;
  // The blocks follow the script: heard, sent, heard.
  const qsolog::BlockKind kinds[] = {qsolog::BlockKind::kReceive, qsolog::BlockKind::kTransmit,
                                     qsolog::BlockKind::kReceive};
  for (size_t i = 0; i < 3; ++i) {
    const qsolog::Block& b = contents.blocks[i];
    EXPECT_EQ(b.kind, kinds[i]);
    ASSERT_TRUE(b.time);
    EXPECT_EQ(b.time->year, 1989);
    EXPECT_EQ(b.time->month, 3);
    EXPECT_EQ(b.time->day, 15);
    EXPECT_EQ(b.time->hour, 9);
    EXPECT_EQ(b.time->minute, 30);
    // The banner's own line number and its time text.
    char text[9];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", b.time->hour, b.time->minute,
                  b.time->second);
    size_t at = 0;
    for (int n = 1; n < b.banner_line; ++n) at = log.find("\r\n", at) + 2;
    EXPECT_EQ(log.substr(at, 4), kinds[i] == qsolog::BlockKind::kReceive ? "*---" : "*---");
    // The time stands at a fixed column, 59 to 66. The cuts in the next test rely on the same
    // layout.
    EXPECT_EQ(log.substr(at + 59, 8), text);
    EXPECT_EQ(log.substr(at + 4, 9),
              kinds[i] == qsolog::BlockKind::kReceive ? " RX MODE " : " TX MODE ");
  }
  ASSERT_FALSE(contents.blocks[1].lines.empty());
  // The operator's text was given in lower case and is logged in upper case.
  EXPECT_TRUE(contents.blocks[1].lines[0].text.starts_with("JH1XYZ DE JA1ABC 599 001 K"));
  EXPECT_EQ(contents.blocks[2].lines.back().text, "JA1ABC DE JH1XYZ 599 042 K");
  ASSERT_TRUE(contents.first_time);
  EXPECT_EQ(contents.first_time->second, contents.blocks[0].time->second);
}

TEST(LogReaderTest, BrokenLogsGiveWarningsWithTheirLines) {
  const std::string& log = program_log();
  // The banners come from a real log, so a broken case differs from a good one just by its damage.
  const std::string tx_banner = line_with(log, " TX MODE ");
  const std::string rx_banner = line_with(log, "*--- RX MODE");
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::pair<int, std::string>> warnings;  // line, part of the text
    size_t blocks;
    size_t qsos;
  };
  // Several lines of garbage in a row give one warning, with the number of the first. Bytes that
  // are never logged are counted for each line and dropped, and the QSO is still found. The text
  // with the NUL is given its length, 32, because the constructor would otherwise stop at the NUL.
  // Cutting a banner at 60 leaves one digit of its time, and columns 56 and 57 hold the day. Such
  // blocks are kept, but without a usable time they give no QSO.
  const Case cases[] = {
      {"garbage before the first banner",
       "#!garbage\r\nmore\r\n" + tx_banner + "\r\nJH1XYZ DE JA1ABC 599 001 K\r\n" + rx_banner +
           "\r\nJA1ABC DE JH1XYZ 599 042 K\r\n",
       {{1, "text outside"}}, 2, 1},
      {"8-bit bytes inside the traffic (Shift-JIS typed in by hand)",
       tx_banner + "\r\nJH1XYZ DE JA1ABC\x82\xa0 599 001 K\r\n" + rx_banner +
           "\r\n\xff\xfeJA1ABC DE JH1XYZ 599 042 K\r\n",
       {{2, "2 bytes that TEKBEN never logs"}, {4, "2 bytes"}}, 2, 1},
      {"control codes and NUL bytes",
       tx_banner + std::string("\r\nJH1XYZ\x00 DE JA1ABC 599\x07 001 K\r\n", 32) + rx_banner +
           "\r\nJA1ABC DE JH1XYZ 599 042 K",
       {{2, "2 bytes"}}, 2, 1},
      {"a banner cut short in its time: the block has no time",
       tx_banner.substr(0, 60) + "\r\nJH1XYZ DE JA1ABC 599 001 K\r\n" + rx_banner +
           "\r\nJA1ABC DE JH1XYZ 599 042 K\r\n",
       {{1, "cut short"}}, 2, 0},
      {"a banner cut before its kind: read as text",
       rx_banner + "\r\n*--- T\r\nJA1ABC DE JH1XYZ 599 042 K\r\n",
       {{2, "looks like a banner"}}, 1, 0},
      {"a banner with a day that does not exist",
       tx_banner.substr(0, 56) + "32" + tx_banner.substr(58) + "\r\n",
       {{1, "unreadable time"}}, 1, 0},
      {"lone LF and lone CR line ends count as lines",
       "x\ny\rz\r\n" + tx_banner + "\n\rJH1XYZ DE JA1ABC 599 001 K\n",
       {{1, "text outside"}}, 1, 0},
      {"an empty file", "", {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const qsolog::LogContents contents = qsolog::read_log(c.bytes, "bad.log");
    // Has to be an ASSERT, since the loop below indexes both lists by the expected size.
    ASSERT_EQ(contents.warnings.size(), c.warnings.size());
    for (size_t i = 0; i < c.warnings.size(); ++i) {
      EXPECT_EQ(contents.warnings[i].file, "bad.log");
      EXPECT_EQ(contents.warnings[i].line, c.warnings[i].first);
      EXPECT_NE(contents.warnings[i].text.find(c.warnings[i].second), std::string::npos)
          << contents.warnings[i].text;
    }
    EXPECT_EQ(contents.blocks.size(), c.blocks);
    qsolog::FinderOptions options;
    // With a fixed zone the result does not depend on where the test runs.
    options.zone = qsolog::Zone::fixed(0);
    EXPECT_EQ(qsolog::find_qsos(contents.blocks, options).qsos.size(), c.qsos);
  }
}

TEST(LogReaderTest, LineNumbersFollowEveryKindOfLineEnd) {
  const std::string& log = program_log();
  const std::string banner = line_with(log, " TX MODE ");
  // The lines are a, b, c, an empty one, the banner (5), an empty one and the text (7). CR LF
  // counts as one line end, and a lone CR or LF as one too. The empty line after the banner is
  // numbered but not kept, so the block has a single line.
  const qsolog::LogContents contents =
      qsolog::read_log("a\nb\rc\r\n\r\n" + banner + "\r\n\nJH1XYZ DE JA1ABC\r", "x.log");
  ASSERT_EQ(contents.blocks.size(), 1u);
  EXPECT_EQ(contents.blocks[0].banner_line, 5);
  ASSERT_EQ(contents.blocks[0].lines.size(), 1u);
  EXPECT_EQ(contents.blocks[0].lines[0].number, 7);
}

// Random bytes, and random cuts and splices of a real log: warnings, never
// a crash (run under the sanitizers in CI).
TEST(LogReaderTest, AnyBytesAtAll) {
  const std::string& log = program_log();
  // The seed is fixed, so a failing round can be run again with the same bytes.
  std::mt19937 random(7);
  size_t warned = 0;
  for (int round = 0; round < 200; ++round) {
    std::string bytes;
    // Odd rounds are pure noise of 0 to 4095 bytes, so an empty log may come up as well.
    if (round % 2) {
      bytes.resize(random() % 4096);
      for (char& c : bytes) c = static_cast<char>(random());
    } else {
      // Even rounds join the piece between two random places to the tail from a third, then change
      // one byte. The tail has at least one byte, so `bytes` is not empty and the modulo below is
      // defined.
      const size_t from = random() % log.size(), to = random() % log.size();
      bytes = log.substr(std::min(from, to), std::max(from, to) - std::min(from, to)) +
              log.substr(random() % log.size());
      bytes[random() % bytes.size()] = static_cast<char>(random());
    }
    const qsolog::LogContents contents = qsolog::read_log(bytes, "r.log");
    qsolog::FinderOptions options;
    options.zone = qsolog::Zone::fixed(0);
    const qsolog::Found found = qsolog::find_qsos(contents.blocks, options);
    // The log holds one QSO, and no cut or splice of it may turn that into two.
    EXPECT_LE(found.qsos.size(), 1u);
    if (!contents.warnings.empty()) ++warned;
  }
  // More than half of the 200 rounds must warn, or the reader would be letting damage through in
  // silence.
  EXPECT_GT(warned, 100u);
}

TEST(LogReaderTest, BannerTimes) {
  struct Case {
    const char* text;
    bool valid;
  };
  // 2000 was a leap year and 1900 was not, so 29 February passes in the first alone. The day needs
  // two digits and the year four, and the names of day and month must be known ones.
  const Case cases[] = {
      {"Wed Mar 15 09:30:05 1989", true},  {"Fri Dec 31 23:59:59 1999", true},
      {"Tue Feb 29 00:00:00 2000", true},  {"Sun Feb 29 00:00:00 1900", false},
      {"Wed Mar 15 24:00:00 1989", false}, {"Wed Mar 15 09:60:00 1989", false},
      {"Wed Foo 15 09:30:05 1989", false}, {"Xyz Mar 15 09:30:05 1989", false},
      {"Wed Mar  5 09:30:05 1989", false}, {"Wed Mar 15 09:30:05 198", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(qsolog::parse_banner_time(c.text).has_value(), c.valid);
  }
  // All six values differ, so two fields read in each other's place would show.
  const auto t = qsolog::parse_banner_time("Fri Dec 31 23:59:58 1999");
  ASSERT_TRUE(t);
  EXPECT_EQ(std::tie(t->year, t->month, t->day, t->hour, t->minute, t->second),
            std::make_tuple(1999, 12, 31, 23, 59, 58));
}

}  // namespace
