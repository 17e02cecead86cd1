/*
 * Runs the whole program on a simulated machine and checks what it leaves behind: exit status,
 * beeps, screen text, the day's log and two global settings. A test writes its files and queues
 * its keys before calling run, because run returns only once the program has ended; the results
 * are read after that. The banner helpers return regular expressions for pieces of the log, which
 * the tests join in the order the pieces are written. The low-disk fixture starts the same bench
 * with almost no free space, so the question about running without a log comes up.
 */
#include "control/tekben.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "messages/config.h"
#include "morse/morse.h"
#include "platform/cpu.h"
#include "support/bench.h"

namespace {

const char kMessageFile[] = "TITLE\nA test file\n";
const DosDiskFree kNearlyFull = {10, 100000, 1, 512};  // 5,120 bytes free

// "ディスクに余裕がありません", "ログファイルは作成しません！！" and
// "ログファイルを開けません" as the screen shows them.
const char kNoRoomText[] = "ディスクに余裕がありません";
const char kNoLogText[] = "ログファイルは作成しません！！";
const char kCannotOpenText[] = "ログファイルを開けません";

// Counts tones rather than changes: a tone is one change to on and one to off, and only the first
// adds 1.
size_t beeps(const test_support::Bench& bench) {
  size_t on = 0;
  for (const auto& change : bench.beeper.changes()) on += change.on;
  return on;
}

std::vector<std::string> log_files(const test_support::Bench& bench) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(bench.dir)) {
    std::string name = entry.path().filename().string();
    // The length test leaves out a file named just ".log". Directories are not filtered out, which
    // the last test relies on. Directory order is unspecified, so a test that expects several
    // names must sort them.
    if (name.size() > 4 && (name.ends_with(".log") || name.ends_with(".LOG"))) {
      names.push_back(name);
    }
  }
  return names;
}

TEST(TekbenTest, NoArgumentsGiveTheUsageAndNGWithoutReadingAnything) {
  test_support::Bench bench;
  bench.write_file("tekben.cfg", "crtmode=1\n");
  const int status = bench.run({});
  EXPECT_EQ(status, 1);
  EXPECT_EQ(crtmode, 0) << "tekben.cfg was read";
  EXPECT_NE(bench.screen_text().find(" USAGE : TEKBEN CALL"), std::string::npos);
  EXPECT_TRUE(log_files(bench).empty());
  // N G at speed 5: dah dit, dah dah dit; a unit of 150 counts.
  const auto& changes = bench.beeper.changes();
  ASSERT_EQ(changes.size(), 10u);
  const int64_t unit = 150 * kCountNanoseconds;
  const int64_t expected_on[] = {600, 200, 600, 600, 200};
  // Changes alternate on and off, so tone i lasts from entry 2i to entry 2i+1. The first dah is
  // entries 0 and 1: 600 x 150 = 90,000 counts. The gaps between tones are not checked.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(changes[2 * i + 1].time - changes[2 * i].time, expected_on[i] * unit) << i;
  }
}

TEST(TekbenTest, WithACallSignTheConfigurationIsRead) {
  test_support::Bench bench;
  bench.write_file("tekben.cfg", "crtmode=1\n");
  bench.write_file("TEST.RTY", kMessageFile);
  bench.keys.type(0, "X\r");
  EXPECT_EQ(bench.run({"JA1ABC"}), 0);
  EXPECT_EQ(crtmode, 1);
}

TEST(TekbenTest, SpeedFromTheCommandLine) {
  struct SpeedCase {
    std::vector<std::string> args;
    int16_t speed;
  };
  // Exactly "0" gives speed 0, but other text that yields zero ("00", "abc", empty) falls back to
  // 5. Leading blanks and a sign are accepted, and what follows the digits is ignored. 65546 -
  // 65536 = 10.
  const SpeedCase cases[] = {
      {{"JA1ABC"}, 5},
      {{"JA1ABC", "TEST.RTY"}, 5},
      {{"JA1ABC", "TEST.RTY", "0"}, 0},
      {{"JA1ABC", "TEST.RTY", "00"}, 5},
      {{"JA1ABC", "TEST.RTY", "abc"}, 5},
      {{"JA1ABC", "TEST.RTY", ""}, 5},
      {{"JA1ABC", "TEST.RTY", "7x"}, 7},
      {{"JA1ABC", "TEST.RTY", " \t12"}, 12},
      {{"JA1ABC", "TEST.RTY", "+9"}, 9},
      {{"JA1ABC", "TEST.RTY", "-2"}, -2},
      {{"JA1ABC", "TEST.RTY", "65546"}, 10},  // kept to 16 bits
      {{"JA1ABC", "TEST.RTY", "3", "extra"}, 3},
  };
  for (const SpeedCase& c : cases) {
    test_support::Bench bench;
    bench.write_file("TEST.RTY", kMessageFile);
    bench.keys.type(0, "X\r");
    const int status = bench.run(c.args);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(MorseSpeed, c.speed) << (c.args.size() > 2 ? c.args[2] : "(none)");
  }
}

TEST(TekbenTest, LeavingAtTheFirstMenuCreatesTheDaysLogWithoutABanner) {
  test_support::Bench bench;
  bench.write_file("TEST.RTY", kMessageFile);
  bench.keys.type(0, "X\r");
  EXPECT_EQ(bench.run({"ja1abc"}), 0);
  // The bench's default clock starts on 1989-03-15, and the log is named after that date as
  // yymmdd.
  ASSERT_TRUE(bench.file_exists("890315.log"));
  EXPECT_EQ(bench.read_file("890315.log"), "");
  EXPECT_EQ(bench.screen_text().find_first_not_of(" \n"), std::string::npos);

  // A later run the same day leaves what is there.
  test_support::Bench again;
  again.write_file("TEST.RTY", kMessageFile);
  again.write_file("890315.log", "EARLIER\r\n");
  again.keys.type(0, "x\r");
  EXPECT_EQ(again.run({"ja1abc"}), 0);
  EXPECT_EQ(again.read_file("890315.log"), "EARLIER\r\n");
}

const char kBannerTime[] = "[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}";

std::string start_banner() {
  return std::string("\r\n\r\n\\*== TEKBEN START  ={29} ") + kBannerTime + " ={5}\\*";
}
std::string stop_banner() {
  return std::string("\r\n\r\n\\*== TEKBEN STOP   ={29} ") + kBannerTime + " ={5}\\*\r\n\r\n";
}
std::string rx_banner() {
  return std::string("\r\n\r\n\\*--- RX MODE -{34} ") + kBannerTime + " -{5}\\*\r\n";
}
// What one period sends the TNC, as the log keeps it, without the control
// codes: ^R CR ^C CR and "K" CR from the start sequence, which receive mode
// writes out when ESC leaves it; CR ^C CR from the end sequence, which stays
// buffered until the next period's receive mode or the end of the run.
std::string begin_traffic() { return "\r\n\r\nK\r\n"; }
std::string end_traffic() { return "\r\n\r\n"; }

TEST(TekbenTest, EachOperatingPeriodWritesItsStartAndStopBanners) {
  test_support::Bench bench;
  bench.write_file("TEST.RTY", kMessageFile);
  // The literal is split after \x1b because a hex escape takes in every hex digit that follows:
  // unsplit, the 1 would become part of the escape instead of the next menu answer.
  bench.keys.type(0, "1\r\x1b" "1\r\x1b" "X\r");
  EXPECT_EQ(bench.run({"JA1ABC", "TEST.RTY"}), 0);
  const std::string log = bench.read_file("890315.log");
  const std::string first = start_banner() + rx_banner() + begin_traffic() + stop_banner();
  const std::string second =
      start_banner() + rx_banner() + end_traffic() + begin_traffic() + stop_banner();
  EXPECT_TRUE(std::regex_match(log, std::regex(first + second + end_traffic()))) << log;
  EXPECT_NE(log.find(" Wed Mar 15 09:3"), std::string::npos);
}

TEST(TekbenTest, ARunPastMidnightKeepsTheFileOfItsFirstDay) {
  test_support::Bench bench("1999-12-31 23:59:00");
  bench.write_file("TEST.RTY", kMessageFile);
  // 70 s after 23:59:00 is 00:00:10 the next day. The log is named before midnight but the period
  // begins after it, so the file stays 991231 while its banners say Jan 01.
  bench.keys.type(bench.seconds(70), "1\r\x1b");
  bench.keys.type(bench.seconds(80), "X\r");
  EXPECT_EQ(bench.run({"JA1ABC"}), 0);
  EXPECT_EQ(log_files(bench), std::vector<std::string>{"991231.log"});
  const std::string log = bench.read_file("991231.log");
  EXPECT_TRUE(std::regex_match(log, std::regex(start_banner() + rx_banner() + begin_traffic() +
                                                    stop_banner() + end_traffic())))
      << log;
  EXPECT_NE(log.find(" Sat Jan 01 00:0"), std::string::npos) << log;
}

class LowDiskTest : public ::testing::Test {
 protected:
  test_support::Bench bench{"1989-03-15 09:30:00", false, kNearlyFull};
  void SetUp() override { bench.write_file("TEST.RTY", kMessageFile); }
};

TEST_F(LowDiskTest, OtherAnswersAskAgainAndNEndsWithStatusOne) {
  // The first answer is longer than the answer buffer: its rest is not
  // taken as the next answer.
  bench.keys.type(0, "Maybe, mmm, let me think it over\rn\r");
  EXPECT_EQ(bench.run({"JA1ABC"}), 1);
  const std::string screen = bench.screen_text();
  EXPECT_NE(screen.find(kNoRoomText), std::string::npos);
  EXPECT_NE(screen.find(kNoLogText), std::string::npos);
  EXPECT_NE(screen.find("よろしいですか？　Y or N"), std::string::npos);
  // B is four tones and K three, so one asking gives 7 and two give 14. If the rest of the long
  // first answer were read as further answers, there would be more askings and a higher count.
  EXPECT_EQ(beeps(bench), 14u) << "B K before each of the two askings";
  EXPECT_TRUE(log_files(bench).empty());
}

TEST_F(LowDiskTest, YRunsWithoutALog) {
  bench.keys.type(0, "y\r1\r\x1bX\r");
  EXPECT_EQ(bench.run({"JA1ABC"}), 0);
  EXPECT_TRUE(log_files(bench).empty());
}

TEST(TekbenTest, ALogThatWillNotOpenIsReportedAndAsked) {
  {
    test_support::Bench bench;
    // A directory under the log's name makes opening it as a file fail, whatever the user's
    // permissions.
    std::filesystem::create_directory(bench.dir / "890315.log");
    bench.write_file("TEST.RTY", kMessageFile);
    bench.keys.type(0, "N\r");
    EXPECT_EQ(bench.run({"JA1ABC"}), 1);
    const std::string screen = bench.screen_text();
    EXPECT_NE(screen.find(std::string(kCannotOpenText) + " : 890315.log ("), std::string::npos)
        << screen;
    EXPECT_NE(screen.find(kNoLogText), std::string::npos);
    EXPECT_EQ(beeps(bench), 7u);
  }
  {
    test_support::Bench bench;
    std::filesystem::create_directory(bench.dir / "890315.log");
    bench.write_file("TEST.RTY", kMessageFile);
    bench.keys.type(0, "Y\r1\r\x1bX\r");
    EXPECT_EQ(bench.run({"JA1ABC"}), 0);
    EXPECT_TRUE(std::filesystem::is_directory(bench.dir / "890315.log"));
    // The one name found is the directory made above, so the run did not fall back to a log under
    // another name.
    EXPECT_EQ(log_files(bench), std::vector<std::string>{"890315.log"});
  }
}

}  // namespace
