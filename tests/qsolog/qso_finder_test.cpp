// Finding QSOs in logs the program wrote on the virtual clock: a contest
// QSO, a run with serial numbers, a ragchew, a station answering our CQ,
// an over that was cut, a portable call, midnight; and the exchange and
// time rules on blocks of their own.
#include "qsolog/qso_finder.h"

#include <gtest/gtest.h>

#include <ctime>
#include <iomanip>
#include <sstream>

#include "qsolog/log_reader.h"
#include "qsolog/scenario_logs.h"

namespace {

using test_support::local;
using test_support::Session;

// Checks the QSO finder on two kinds of input. Whole sessions go through session_log, which runs
// the program, then read_log and find_qsos, and the result is compared with a table; the rules on
// reports, time limits and order are tried on blocks built in memory by tx and rx and handed over
// by find. Sessions are in Japanese local time, so one offset in minutes serves both the finder's
// zone and the expected times, while the built blocks are read at offset zero and keep their
// minutes.
constexpr int kJst = 9 * 60;

// The UTC time of the TX MODE banner above the first line holding `text`,
// read with the C library's own time parser.
int64_t tx_banner_utc(const std::string& log, const std::string& text) {
  const std::string time = test_support::tx_banner_time_text(log, text);
  // gtest's ASSERT macros need a void function, so a missing banner is recorded here as a failure
  // and a zero goes back to the comparison.
  if (time.empty()) {
    ADD_FAILURE() << "no transmission with " << text;
    return 0;
  }
  std::tm tm{};
  std::istringstream(time) >> std::get_time(&tm, "%a %b %d %H:%M:%S %Y");
  // timegm takes the local fields as UTC, so the count is nine hours too high; kJst * 60 takes off
  // 32400 seconds. 09:30:36 on the banner becomes 00:30:36 UTC.
  return static_cast<int64_t>(timegm(&tm)) - kJst * 60;
}

// What one QSO must come out as. first_sent is searched from the top of the log to get the
// expected time, so it has to be in capitals, as logged, and long enough to pick out one
// transmission: the second JR2QQQ contact needs its serial 003, since "JR2QQQ DE JA1ABC" alone
// would find the first.
struct Expected {
  std::string call, rst_sent, exchange_sent, rst_rcvd, exchange_rcvd;
  bool dupe;
  std::string first_sent;  // the text of the transmission that first addressed him
};

TEST(QsoFinderTest, SessionsOnTheSimulatedBand) {
  struct Case {
    const char* what;
    const char* rty;
    Session session;
    std::vector<Expected> qsos;
    std::vector<std::string> undecided;  // what each reason says
  };
  // Script escapes are doubled, so the scenario gets a backslash and a letter and the command
  // stays on one line. In the cut over, one second lets through about 100 characters while some
  // 120 stand before UR RST, so his report is lost. The second JR2QQQ contact comes after JE3RRR
  // and so counts as a new QSO and a dupe.
  const Case cases[] = {
      {"the first QSO of the README", "CONTEST.RTY", test_support::readme_first_qso(),
       {{"JH1XYZ", "599", "001", "599", "042", false, "JH1XYZ DE JA1ABC 599 001"}},
       {}},
      {"a contest run: our CQ, three callers, one of them twice", "CONTEST.RTY",
       Session()
           .over("\\x01")
           .rx("JA1ABC DE JR2QQQ JR2QQQ K\\r")
           .over("jr2qqq de ja1abc 599 001 001 k")
           .rx("JA1ABC DE JR2QQQ TNX UR 599 599 NR 017 017\\rJA1ABC DE JR2QQQ K\\r")
           .key("^").wait(2).key("\\x0f").wait(6)
           .rx("JA1ABC DE JE3RRR K\\r")
           .over("je3rrr de ja1abc 599 002 002 k")
           .rx("JA1ABC DE JE3RRR 599 123 123 K\\r")
           .key("^").wait(2).key("\\x0f").wait(60)
           .rx("JA1ABC DE JR2QQQ K\\r")
           .over("jr2qqq de ja1abc 599 003 k")
           .rx("JA1ABC DE JR2QQQ 599 017 K\\r"),
       {{"JR2QQQ", "599", "001", "599", "017", false, "JR2QQQ DE JA1ABC 599 001"},
        {"JE3RRR", "599", "002", "599", "123", false, "JE3RRR DE JA1ABC 599 002"},
        {"JR2QQQ", "599", "003", "599", "017", true, "JR2QQQ DE JA1ABC 599 003"}},
       {}},
      {"a ragchew: names and QTHs, no serial", "RAGCHEW.RTY",
       Session()
           .rx("CQ CQ DE JA3ZZZ JA3ZZZ K\\r")
           .over("ja3zzz de ja1abc gm ur rst 599 599 name is taro qth is tokyo hw? bk")
           .rx("JA1ABC DE JA3ZZZ\\rR R FB TARO UR RST 579 579 NAME IS HANAKO QTH OSAKA HW?\\r"
               "JA1ABC DE JA3ZZZ KN\\r")
           .over("ja3zzz de ja1abc r tnx hanako 73 sk")
           .rx("JA1ABC DE JA3ZZZ TNX QSO 73 SK\\r"),
       {{"JA3ZZZ", "599", "TARO TOKYO", "579", "HANAKO OSAKA", false, "JA3ZZZ DE JA1ABC GM"}},
       {}},
      {"a station answers our CQ", "CONTEST.RTY",
       Session()
           .over("\\x01")
           .rx("JA1ABC DE 7K1AAA 7K1AAA K\\r")
           .over("7k1aaa de ja1abc ur 599 599 bk")
           .rx("JA1ABC DE 7K1AAA R TNX 599 599 BK\\r"),
       {{"7K1AAA", "599", "", "599", "", false, "7K1AAA DE JA1ABC UR"}},
       {}},
      {"his over cut before his report: no QSO", "CONTEST.RTY",
       Session()
           .rx("CQ CQ DE JH2CUT JH2CUT K\\r")
           .over("jh2cut de ja1abc 599 001 k")
           .rx_for("JA1ABC DE JH2CUT\\rGM GM TNX FER THE CALL DR OM ES GUD MORNING TO U ES ALL "
                   "THE GANG THERE. THE WX HERE IS FINE AND SUNNY. UR RST 579 579 NR 033 033 K\\r",
                   1)
           .over("jh2cut de ja1abc agn agn? bk"),
       {},
       {"no RST received from JH2CUT"}},
      {"a portable call", "CONTEST.RTY",
       Session()
           .rx("CQ CQ DE JH1XYZ/P JH1XYZ/P K\\r")
           .over("jh1xyz/p de ja1abc 599 001 k")
           .rx("JA1ABC DE JH1XYZ/P 599 012 K\\r"),
       {{"JH1XYZ/P", "599", "001", "599", "012", false, "JH1XYZ/P DE JA1ABC 599 001"}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string log = test_support::session_log(c.session, c.rty, local(9, 30, 0));
    qsolog::FinderOptions options;
    // Must be the offset that tx_banner_utc takes off, or found and expected times would differ.
    options.zone = qsolog::Zone::fixed(kJst);
    const qsolog::Found found =
        qsolog::find_qsos(qsolog::read_log(log, "890315.log").blocks, options);
    // Fatal, because the loop below indexes both lists with one counter.
    ASSERT_EQ(found.qsos.size(), c.qsos.size()) << log;
    for (size_t i = 0; i < c.qsos.size(); ++i) {
      const qsolog::Qso& got = found.qsos[i];
      const Expected& want = c.qsos[i];
      EXPECT_EQ(got.call, want.call);
      // This test sets no call in the options, so JA1ABC, the default of session_log, has to come
      // from the log itself.
      EXPECT_EQ(got.station_call, "JA1ABC");
      EXPECT_EQ(got.rst_sent, want.rst_sent);
      EXPECT_EQ(got.exchange_sent, want.exchange_sent);
      EXPECT_EQ(got.rst_rcvd, want.rst_rcvd);
      EXPECT_EQ(got.exchange_rcvd, want.exchange_rcvd);
      EXPECT_EQ(got.dupe, want.dupe);
      // The time is that of the banner over our first transmission to him, even where he called
      // first.
      EXPECT_EQ(got.utc, tx_banner_utc(log, want.first_sent)) << log;
    }
    ASSERT_EQ(found.undecided.size(), c.undecided.size()) << log;
    for (size_t i = 0; i < c.undecided.size(); ++i) {
      EXPECT_EQ(found.undecided[i].why, c.undecided[i]);
      EXPECT_EQ(found.undecided[i].file, "890315.log");
      // The line quoted must be our own over to him, and the check after this one wants it word
      // for word as it stands in the log.
      EXPECT_NE(found.undecided[i].text.find(" DE JA1ABC"), std::string::npos)
          << found.undecided[i].text;
      EXPECT_NE(log.find(found.undecided[i].text), std::string::npos);
    }
  }
}

// The same QSO near midnight: a run that goes past local midnight keeps
// its day's file and dates its banners by the new day; a QSO early in the
// local morning is on the previous UTC day.
TEST(QsoFinderTest, MidnightLocalAndUtc) {
  struct Case {
    const char* what;
    host::LocalTime start;
    const char* file_day;
    int utc_day, utc_hour, utc_minute;
  };
  // The script's waits put the transmit banner about 23 seconds after the start (15 + 5, then 3
  // for his CQ), still in minute 59. Nine hours back, 23:59 on the 15th is 14:59 the same day, and
  // 08:59 on the 16th is 23:59 on the 15th.
  const Case cases[] = {
      {"the reply after local midnight", local(23, 59, 0), "890315.log", 15, 14, 59},
      {"local morning, UTC evening before", local(8, 59, 0, 16), "890316.log", 15, 23, 59},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The over takes 2 + 4 seconds and the wait 40, so the reply starts about 69 seconds after the
    // start, at 00:00:09 in the first case. With a much shorter wait that session would not cross
    // midnight.
    const Session session =
        Session()
            .rx("CQ CQ DE JH1XYZ JH1XYZ K\\r")
            .over("jh1xyz de ja1abc 599 001 k")
            .wait(40)
            .rx("JA1ABC DE JH1XYZ 599 042 K\\r");
    const std::string log = test_support::session_log(session, "CONTEST.RTY", c.start);
    // Checks first that the scenario did reach the 16th. The pattern stops after the first digit
    // of the hour, so it fits both 00 and 08.
    ASSERT_NE(log.find("Thu Mar 16 0"), std::string::npos) << log;  // banners of the new day
    qsolog::FinderOptions options;
    options.zone = qsolog::Zone::fixed(kJst);
    const qsolog::Found found =
        qsolog::find_qsos(qsolog::read_log(log, c.file_day).blocks, options);
    ASSERT_EQ(found.qsos.size(), 1u) << log;
    const qsolog::DateTime utc = qsolog::utc_of(found.qsos[0].utc);
    EXPECT_EQ(utc.year, 1989);
    EXPECT_EQ(utc.month, 3);
    EXPECT_EQ(utc.day, c.utc_day);
    EXPECT_EQ(utc.hour, c.utc_hour);
    EXPECT_EQ(utc.minute, c.utc_minute);
  }
}

// Blocks as the log reader gives them, for the rules on their own.
qsolog::Block block(qsolog::BlockKind kind, int minute, int second,
                    std::vector<std::string> lines, int first_line = 10) {
  qsolog::Block b;
  b.kind = kind;
  b.time = qsolog::DateTime{1989, 3, 15, 9, minute, second};
  b.file = "890315.log";
  b.banner_line = first_line - 1;
  for (std::string& text : lines) b.lines.push_back({first_line++, std::move(text)});
  return b;
}
// Our over starts on the full minute and a block from rx 30 seconds past it, so tx(30) and rx(39)
// are 9 minutes 30 seconds apart.
qsolog::Block tx(int minute, std::vector<std::string> lines) {
  return block(qsolog::BlockKind::kTransmit, minute, 0, std::move(lines));
}
qsolog::Block rx(int minute, std::vector<std::string> lines) {
  return block(qsolog::BlockKind::kReceive, minute, 30, std::move(lines));
}

// With offset zero a block's minute is also the minute of the QSO's UTC time. An empty call leaves
// the finder to take ours from what was sent.
qsolog::Found find(const std::vector<qsolog::Block>& blocks, const std::string& call = "") {
  qsolog::FinderOptions options;
  options.my_call = call;
  options.zone = qsolog::Zone::fixed(0);
  return qsolog::find_qsos(blocks, options);
}

TEST(QsoFinderTest, ReportAndExchange) {
  struct Case {
    const char* after;  // what follows the call signs, in both directions
    const char* rst;
    const char* exchange;  // nullptr: not decided
  };
  // Repeats collapse into one (001 001, or 001 TK 001 TK), closing words such as K and BK drop
  // off, and leading zeros stay. 5NN reads as 599, and 59925 splits into 599 and 25. A report with
  // nothing after it has an empty exchange, which counts as decided, unlike the nullptr row.
  const Case cases[] = {
      {"599 001 001 K", "599", "001"},
      {"5NN 25 25 BK", "599", "25"},
      {"YOU ARE 59925 59925 59925 HOW CPY ? BK BK", "599", "25"},
      {"UR RST 579 579 NAME IS TARO QTH IS TOKYO HW? KN", "579", "TARO TOKYO"},
      {"599 001 TK 001 TK K", "599", "001 TK"},
      {"599 001 599 001 K", "599", "001"},
      {"TNX UR 599 599 NR 042 042", "599", "042"},
      {"GM UR 449 449 BK", "449", ""},
      {"599 CA CA TU", "599", "CA"},
      {"599 123 K", "599", "123"},
      {"RST 599 RIG IS A 50 W TRANSCEIVER AND A DIPOLE KN", "599", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    // In the received block the words stand on a line of their own between two lines of call
    // signs, so the report has to be found across line ends.
    const qsolog::Found found =
        find({tx(30, {std::string("JH1XYZ DE JA1ABC ") + c.after}),
              rx(31, {"JA1ABC DE JH1XYZ", c.after, "JA1ABC DE JH1XYZ K"})});
    ASSERT_EQ(found.qsos.size(), 1u);
    EXPECT_EQ(found.qsos[0].rst_sent, c.rst);
    EXPECT_EQ(found.qsos[0].rst_rcvd, c.rst);
    // A null pointer must not reach the string comparison, so it becomes the empty text that is
    // expected then; the QSO itself is still found.
    EXPECT_EQ(found.qsos[0].exchange_sent, c.exchange ? c.exchange : "");
    EXPECT_EQ(found.qsos[0].exchange_rcvd, c.exchange ? c.exchange : "");
    EXPECT_EQ(found.undecided.size(), c.exchange ? 0u : 2u);
    for (const qsolog::Undecided& u : found.undecided)
      EXPECT_NE(u.why.find("not decided"), std::string::npos) << u.why;
  }
}

// A DE right after our call opens the next pair at once: the words for
// his report end before they begin, and no report is made of nothing.
TEST(QsoFinderTest, APairWithNoWordsOfItsOwnHasNoReport) {
  // JA1ABC belongs to both pairs here, as sender of the first and as the station called in the
  // second. The reply has a good 599, so the sent report is the one missing.
  const qsolog::Found found = find({tx(30, {"JH1XYZ DE JA1ABC DE 0"}), rx(31, {"JA1ABC DE JH1XYZ 599"})});
  EXPECT_TRUE(found.qsos.empty());
  ASSERT_FALSE(found.undecided.empty());
  EXPECT_NE(found.undecided[0].why.find("no RST sent to JH1XYZ"), std::string::npos) << found.undecided[0].why;
}

TEST(QsoFinderTest, TheTenMinutesAndTheOrderOfTheOvers) {
  using Blocks = std::vector<qsolog::Block>;
  // dupes must be as long as qsos, since the loop indexes it without a check of its own.
  struct Case {
    const char* what;
    Blocks blocks;
    std::vector<std::pair<std::string, int>> qsos;  // call, minute
    std::vector<bool> dupes;
    size_t undecided;
  };
  // The limit is tried from both sides, with gaps of 9:30 and 11:30. Further overs with JH1XYZ
  // stay in one QSO, while the same call after JE3RRR opens a second. Our CQ closes a contact too:
  // the report that follows it comes within ten minutes and still no longer completes the QSO.
  const Case cases[] = {
      {"the reply nine minutes later",
       {tx(30, {"JH1XYZ DE JA1ABC 599 001 K"}), rx(39, {"JA1ABC DE JH1XYZ 599 042 K"})},
       {{"JH1XYZ", 30}}, {false}, 0},
      {"the reply eleven minutes later",
       {tx(30, {"JH1XYZ DE JA1ABC 599 001 K"}), rx(41, {"JA1ABC DE JH1XYZ 599 042 K"})},
       {}, {}, 2},
      {"he calls first, our answer five minutes later: our time",
       {rx(30, {"JA1ABC DE JH1XYZ 599 042 K"}), tx(35, {"JH1XYZ DE JA1ABC 599 001 TU"})},
       {{"JH1XYZ", 35}}, {false}, 0},
      {"several overs with the same station are one QSO",
       {tx(30, {"JH1XYZ DE JA1ABC 599 001 K"}), rx(31, {"JA1ABC DE JH1XYZ 599 042 K"}),
        tx(32, {"JH1XYZ DE JA1ABC TNX 73"}), rx(33, {"JA1ABC DE JH1XYZ TU 73 SK"})},
       {{"JH1XYZ", 30}}, {false}, 0},
      {"worked again after another station: a second QSO, a dupe",
       {tx(30, {"JH1XYZ DE JA1ABC 599 001 K"}), rx(31, {"JA1ABC DE JH1XYZ 599 042 K"}),
        tx(32, {"JE3RRR DE JA1ABC 599 002 K"}), rx(33, {"JA1ABC DE JE3RRR 599 007 K"}),
        tx(34, {"JH1XYZ DE JA1ABC 599 003 K"}), rx(35, {"JA1ABC DE JH1XYZ 599 042 K"})},
       {{"JH1XYZ", 30}, {"JE3RRR", 32}, {"JH1XYZ", 34}}, {false, false, true}, 0},
      {"traffic of others on the band is passed over",
       {rx(29, {"CQ CQ DE JH1XYZ K", "JE3RRR DE JH1XYZ 599 001 K", "JH1XYZ DE JE3RRR 599 009 K"}),
        tx(30, {"JH1XYZ DE JA1ABC 599 001 K"}), rx(31, {"JA1ABC DE JH1XYZ 599 042 K"})},
       {{"JH1XYZ", 30}}, {false}, 0},
      {"no reply, and a caller never answered",
       {tx(30, {"JH1XYZ DE JA1ABC 599 001 K"}), rx(31, {"JA1ABC DE JE3RRR K"})},
       {}, {}, 2},
      {"our CQ ends the QSO before his report came",
       {tx(30, {"JH1XYZ DE JA1ABC 599 001 K"}), tx(31, {"CQ TEST DE JA1ABC K"}),
        rx(32, {"JA1ABC DE JH1XYZ 599 042 K"})},
       {}, {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const qsolog::Found found = find(c.blocks);
    ASSERT_EQ(found.qsos.size(), c.qsos.size());
    for (size_t i = 0; i < c.qsos.size(); ++i) {
      EXPECT_EQ(found.qsos[i].call, c.qsos[i].first);
      EXPECT_EQ(qsolog::utc_of(found.qsos[i].utc).minute, c.qsos[i].second);
      EXPECT_EQ(found.qsos[i].dupe, c.dupes[i]);
    }
    EXPECT_EQ(found.undecided.size(), c.undecided);
  }
}

TEST(QsoFinderTest, OurCallGivenOrTakenFromWhatWeSent) {
  // His report comes at 31, before we have sent him anything, and must still count when our answer
  // follows at 32.
  const std::vector<qsolog::Block> blocks = {
      tx(30, {"CQ CQ DE JA1ABC/1 K"}), rx(31, {"JA1ABC/1 DE JH1XYZ 599 042 K"}),
      tx(32, {"JH1XYZ DE JA1ABC/1 599 001 K"})};
  // JA1ABC given without the /1 must match what was sent as JA1ABC/1, and the QSO carries the form
  // used on the air.
  for (const char* call : {"", "JA1ABC"}) {
    SCOPED_TRACE(call);
    const qsolog::Found found = find(blocks, call);
    ASSERT_EQ(found.qsos.size(), 1u);
    EXPECT_EQ(found.qsos[0].station_call, "JA1ABC/1");
  }
  // Someone else's call given: nothing we sent is ours.
  EXPECT_TRUE(find(blocks, "JA9ZZZ").qsos.empty());
}

TEST(QsoFinderTest, AnUndatedTransmissionGivesNoQso) {
  qsolog::Block first = tx(30, {"JH1XYZ DE JA1ABC 599 001 K"});
  first.time.reset();
  const qsolog::Found found = find({first, rx(31, {"JA1ABC DE JH1XYZ 599 042 K"})});
  EXPECT_TRUE(found.qsos.empty());
  ASSERT_EQ(found.undecided.size(), 1u);
  EXPECT_EQ(found.undecided[0].line, 10);
  EXPECT_EQ(found.undecided[0].text, "JH1XYZ DE JA1ABC 599 001 K");
}

TEST(QsoFinderTest, CallSigns) {
  struct Case {
    const char* word;
    bool call;
    const char* base;
  };
  // One part may stand before the call and one after it, so KH0/JA1ABC/P passes and A/B/JA1ABC/P
  // does not; an empty part at either end is refused. JA1 has no letters after its digit and
  // fails.
  const Case cases[] = {
      {"JA1ABC", true, "JA1ABC"},     {"7K1XYZ", true, "7K1XYZ"},
      {"W1AW", true, "W1AW"},         {"4X4ABC", true, "4X4ABC"},
      {"3DA0XX", true, "3DA0XX"},     {"JH1XYZ/P", true, "JH1XYZ"},
      {"JA1ABC/QRP", true, "JA1ABC"}, {"JA1ABC/M", true, "JA1ABC"},
      {"JA1ABC/1", true, "JA1ABC"},   {"KH0/JA1ABC", true, "JA1ABC"},
      {"KH0/JA1ABC/P", true, "JA1ABC"}, {"CQ", false, ""},
      {"DE", false, ""},              {"599", false, ""},
      {"59925", false, ""},           {"001", false, ""},
      {"HW?", false, ""},             {"JA1", false, ""},
      {"1989", false, ""},            {"13M", false, ""},
      {"JA1ABC/", false, ""},         {"/JA1ABC", false, ""},
      {"A/B/JA1ABC/P", false, ""},    {"JA1ABC/XYZW1/P", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(qsolog::is_call_sign(c.word), c.call);
    // For a word that is no call sign the base column is a filler and is not compared.
    if (c.call) {
      EXPECT_EQ(qsolog::base_call(c.word), c.base);
    }
  }
}

}  // namespace
