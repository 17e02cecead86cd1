// The automatic CQ and beacon: the cycles, what each transmission sends, the
// counted pauses and the keys that end them, the cues, the log and the
// status field of the title row.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "control/tekben.h"
#include "link/pump.h"
#include "messages/config.h"
#include "modes/modes.h"
#include "modes/modes_bench.h"
#include "support/temp_dir.h"
#include "wiring/scenario.h"

namespace {

using test_support::kEndMark;

// One line of the call as it is sent. With repeat_line 2 it goes out twice before the closing CR.
const std::string kCqCall = "CQ CQ CQ CQ DE JA1ABC JA1ABC JA1ABC \r";

class AutoCqTest : public test_support::ModesBench {
 protected:
  // One line of call and the shortest pause used here, to keep the cycles short. Each test sets
  // repeat_cont itself, and repeat_intv where the pause matters.
  AutoCqTest() {
    repeat_line = 1;
    repeat_intv = 1;
  }
  // The search moves on by one character after a match, so overlapping matches count too.
  static int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  // The field is columns 29 to 46 of the top row, 18 wide like the texts it shows.
  std::string status_field() const { return bench.row(0).substr(29, 18); }
  // Seconds from the last byte of the first transmission sent from byte
  // `from` on to the next byte.
  double pause_after(size_t from) const {
    // The end mark is taken to be four bytes long, so + 3 gives the index of its last byte.
    const size_t end = sent().find(kEndMark, from) + 3;
    std::vector<int64_t> times = test_support::tx_times(bench);
    EXPECT_GT(times.size(), end + 1);
    // Byte i of sent() has its time at index i, in nanoseconds. Another transmission must follow,
    // or there is no next byte to measure to.
    return static_cast<double>(times[end + 1] - times[end]) / 1e9;
  }
};

TEST_F(AutoCqTest, CyclesAndWhatEachTransmissionSends) {
  struct Case {
    int16_t cont, autocq, line;
    int transmissions;
    std::string text;  // of each transmission, between ^T and the end mark
  };
  // A repeat_cont of 0 or below sends nothing and is no error. With 2 cycles and 2 lines, each of
  // two transmissions holds the call twice and then the CR.
  const Case cases[] = {
      {0, 0, 1, 0, ""},
      {-2, 0, 1, 0, ""},
      {1, 0, 1, 1, kCqCall + "\r"},
      {3, 0, 1, 3, kCqCall + "\r"},
      {1, 0, 0, 1, "\r"},  // entry 6 alone
      {1, 0, -1, 1, "\r"},
      {2, 0, 2, 2, kCqCall + kCqCall + "\r"},
      {2, 1, 3, 2, kCqCall + "DE JA1ABC \r"},  // the beacon: entries 0 and 5, CR
  };
  for (const Case& c : cases) {
    repeat_cont = c.cont;
    autocq = c.autocq;
    repeat_line = c.line;
    // sent() and logged() keep growing over the cases, so each case looks only at what was added
    // after these marks.
    const size_t before = sent().size();
    const size_t logged_before = logged().size();
    EXPECT_EQ(auto_cq(), 0);
    EXPECT_EQ(LinkMode, kLinkReceive);
    std::string one = "\x14" + c.text + kEndMark, all;
    for (int i = 0; i < c.transmissions; ++i) all += one;
    EXPECT_EQ(sent().substr(before), all) << c.cont << " " << c.line;
    const std::string log = logged().substr(logged_before);
    // The link changes over once each way for each transmission, so both banners appear as often
    // as there are transmissions.
    EXPECT_EQ(count(log, " TX MODE "), c.transmissions);
    EXPECT_EQ(count(log, " RX MODE "), c.transmissions);
    EXPECT_EQ(status_field(), std::string(18, ' '));
  }
}

TEST_F(AutoCqTest, OneCycleInTheLog) {
  repeat_cont = 1;
  auto_cq();
  // The whole log has to match. Each CR sent is logged as CR LF, and the escaped pattern stands
  // for three backslashes before the RX banner.
  EXPECT_TRUE(std::regex_match(
      logged(), std::regex(test_support::banner("TX") + "CQ CQ CQ CQ DE JA1ABC JA1ABC JA1ABC \r\n\r\n" +
                           "\\\\{3}" + test_support::banner("RX"))))
      << logged();
  EXPECT_EQ(separators(), 2);
}

TEST_F(AutoCqTest, Cues) {
  MorseSpeed = 5;
  struct Case {
    int16_t cont, autocq;
    const char* heard;
  };
  // Each cycle sounds CQK, or BCK for the beacon, and the end sounds one R, even when there was no
  // cycle: two cycles give CQKCQKR.
  const Case cases[] = {{0, 0, "R"}, {1, 0, "CQKR"}, {2, 0, "CQKCQKR"}, {1, 1, "BCKR"}};
  for (const Case& c : cases) {
    // A new recorder for each case, or the letters of the earlier ones would be read again.
    bench.beeper = host::RecorderBeeper();
    repeat_cont = c.cont;
    autocq = c.autocq;
    auto_cq();
    EXPECT_EQ(test_support::morse_letters(bench), c.heard);
  }
}

TEST_F(AutoCqTest, APauseCountsItsStepsAndKeysShortenIt) {
  // Two cycles, because a pause is measured between one transmission and the next.
  repeat_cont = 2;
  repeat_intv = 20;
  auto_cq();
  const double whole = pause_after(0);
  EXPECT_GT(whole, 21.0);
  EXPECT_LT(whole, 23.0);
  const size_t before = sent().size();
  type(10, "abc");
  auto_cq();
  // Taking the difference of the two runs cancels what a pause holds besides its 20 steps, so the
  // tolerance can be narrow.
  EXPECT_NEAR(whole - pause_after(before), 3.0, 0.05) << "three keys, three steps";
  // The keys that shorten the pause are used up and must not reach whatever reads the keyboard
  // next.
  EXPECT_FALSE(dos_key_waiting());
}

TEST_F(AutoCqTest, BangOrCaretInAPauseEndsTheSequence) {
  struct Case {
    const char* key;
    int16_t result;
  };
  // Both keys stop after the first of three transmissions and leave the link receiving. The result
  // tells them apart: 0, as after a full run, for '!' and 1 for '^', on which receive_mode goes
  // over to transmit.
  for (const Case& c : {Case{"!", 0}, Case{"^", 1}}) {
    repeat_cont = 3;
    repeat_intv = 20;
    const size_t before = sent().size();
    type(10, c.key);
    EXPECT_EQ(auto_cq(), c.result) << c.key;
    EXPECT_EQ(sent().substr(before), "\x14" + kCqCall + "\r" + kEndMark) << c.key;
    EXPECT_EQ(LinkMode, kLinkReceive);
    EXPECT_EQ(status_field(), std::string(18, ' '));
  }
}

TEST_F(AutoCqTest, FromReceiveMode) {
  repeat_cont = 3;
  repeat_intv = 20;
  // '^' in the pause: over to transmit mode with the separator and ^T.
  type(0, "\x02");
  type(10, "^");
  EXPECT_EQ(receive_mode(), 0);
  EXPECT_EQ(LinkMode, kLinkTransmit);
  // The last ^T belongs to transmit mode and not to another cycle, as no call follows it.
  EXPECT_EQ(sent(), "\x14" + kCqCall + "\r" + kEndMark + "\x14");
  EXPECT_EQ(separators(), 3);
  // '!' in the pause: receive mode goes on.
  type(0, "\x02");
  type(10, "!");
  // Receive mode goes on after '!', so the test needs this Esc to make the call return, now with
  // 1.
  type(20, "\x1b");
  EXPECT_EQ(receive_mode(), 1);
  EXPECT_EQ(LinkMode, kLinkReceive);
}

// The status field of the title row as the running program shows it.
TEST(AutoCqScenarioTest, StatusTexts) {
  // sending is compared as plain text. pausing is a pattern, because the count has run down to a
  // value that depends on timing.
  struct Case {
    const char* config;
    const char* sending;
    const char* pausing;
  };
  const Case cases[] = {
      {"autocq=0\nrepeat_line=1\nrepeat_cont=2\nrepeat_intv=5\n", "[AUTO CQ MODE  2 ]",
       "\\[AUTO MODE  2- [1-6] \\]"},
      {"autocq=1\nrepeat_cont=2\nrepeat_intv=5\n", "[AUTO BEACON   2 ]",
       "\\[AUTO MODE  2- [1-6] \\]"},
  };
  for (const Case& c : cases) {
    const test_support::TempDir dir;
    dir.write("tekben.cfg", c.config);
    dir.write("T.RTY", "TITLE\nauto\n");
    host::ScenarioOptions options;
    options.directory = dir.string();
    // After ^B the screen is taken at 2 s while sending, 6 s later in the pause, and 30 s after
    // that, when both cycles are over and the field is blank again.
    const host::ScenarioResult result = host::run_scenario(
        options,
        "wait 15\nkey 1\\r\nwait 5\nkey \\x02\nwait 2\nscreen\nwait 6\nscreen\nwait 30\nscreen\n"
        "key \\e\nkey x\\r\nexpect-exit 30\n",
        {"JA1ABC", "T.RTY", "0"}, tekben_main, program_reset);
    EXPECT_EQ(result.status, 0) << result.error;
    // Three snapshots of 25 rows and a line of '='; row 0 of each.
    std::vector<std::string> title_rows;
    std::istringstream lines(result.screens);
    std::string line;
    for (int n = 0; std::getline(lines, line); ++n)
      if (n % 26 == 0) title_rows.push_back(line.substr(29, 18));
    ASSERT_EQ(title_rows.size(), 3u);
    EXPECT_EQ(title_rows[0], c.sending);
    EXPECT_TRUE(std::regex_match(title_rows[1], std::regex(c.pausing))) << title_rows[1];
    EXPECT_EQ(title_rows[2], std::string(18, ' '));
  }
}

}  // namespace
