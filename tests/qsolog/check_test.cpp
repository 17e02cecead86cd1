/*
 * Tests the check of our own log against what the other stations logged, called the truth here.
 * The first two tests build both sides in memory with qso() and his(), then look at the verdict of
 * each QSO and at the counts, rate and score drawn from them. The third gives faulty text to the
 * readers of truth and rules and expects errors that name the line. The last runs the tekben-log
 * program on files in a temporary directory and searches its output.
 */
#include "qsolog/check.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qsolog/scenario_logs.h"

namespace {

using qsolog::Verdict;

// Being on the hour, it lets offsets in minutes fall into known hours and tens of minutes of the
// rate.
constexpr int64_t kT0 = 1'766'300'400;  // the start of a UTC hour

// Our side of a contact. `call` and `exch` are what we copied, rightly or not; the rest is the
// same in each QSO.
qsolog::Qso qso(int64_t at, const std::string& call, const std::string& exch, bool dupe = false) {
  qsolog::Qso q;
  q.call = call;
  q.station_call = "JR1QRP";
  q.utc = at;
  q.rst_sent = q.rst_rcvd = "599";
  q.exchange_sent = "001";
  q.exchange_rcvd = exch;
  q.dupe = dupe;
  q.file = "261221.log";
  return q;
}

// The same contact from his side, so sent and received change places: `exch` is what he sent and
// should equal our exchange_rcvd, and "001" is what he copied from us. `worked` is the call he
// logged for us.
qsolog::TruthLog his(int64_t at, const std::string& call, const std::string& exch,
                     const std::string& worked = "JR1QRP") {
  return {at, call, worked, "599", exch, "599", "001"};
}

// `want` holds one verdict for each of our QSOs, in the same order.
TEST(Check, EachKindOfMistakeIsFound) {
  struct Case {
    const char* name;
    std::vector<qsolog::Qso> ours;
    std::vector<qsolog::TruthLog> truth;
    std::vector<Verdict> want;
    std::string real;  // the busted call's real call, or the exchange he sent
  };
  // His entries mostly come 40 seconds after ours and still match, while one an hour later does
  // not. Serials match by value, so "12" equals "012". JA1ABD and JA1AB are near enough to JA1ABC
  // to count as a busted call, but JE7XYZ is not and ends as not in the log.
  const Case cases[] = {
      {"a clean QSO", {qso(kT0, "JA1ABC", "012")}, {his(kT0 + 40, "JA1ABC", "012")}, {Verdict::kValid}, ""},
      {"a serial with or without its zeros", {qso(kT0, "JA1ABC", "12")}, {his(kT0 + 40, "JA1ABC", "012")},
       {Verdict::kValid}, ""},
      {"a busted call", {qso(kT0, "JA1ABD", "012")}, {his(kT0 + 40, "JA1ABC", "012")}, {Verdict::kBustedCall},
       "JA1ABC"},
      {"a call one character short", {qso(kT0, "JA1AB", "012")}, {his(kT0 + 40, "JA1ABC", "012")},
       {Verdict::kBustedCall}, "JA1ABC"},
      {"a busted exchange", {qso(kT0, "JA1ABC", "013")}, {his(kT0 + 40, "JA1ABC", "012")},
       {Verdict::kBustedExchange}, "012"},
      {"no such QSO in his log", {qso(kT0, "JA1ABC", "012")}, {}, {Verdict::kNotInLog}, ""},
      {"he logged another call for us", {qso(kT0, "JA1ABC", "012")}, {his(kT0 + 40, "JA1ABC", "012", "JR1QRQ")},
       {Verdict::kNotInLog}, ""},
      {"his log an hour later", {qso(kT0, "JA1ABC", "012")}, {his(kT0 + 3600, "JA1ABC", "012")},
       {Verdict::kNotInLog}, ""},
      {"a call far from anyone's", {qso(kT0, "JE7XYZ", "012")}, {his(kT0 + 40, "JA1ABC", "012")},
       {Verdict::kNotInLog}, ""},
      {"a dupe", {qso(kT0, "JA1ABC", "012"), qso(kT0 + 900, "JA1ABC", "057", true)},
       {his(kT0 + 40, "JA1ABC", "012"), his(kT0 + 940, "JA1ABC", "057")}, {Verdict::kValid, Verdict::kDupe}, ""},
      // The right call takes his log first, though the busted one came earlier.
      {"a busted call beside the right one", {qso(kT0, "JA1ABD", "012"), qso(kT0 + 60, "JA1ABC", "012")},
       {his(kT0 + 90, "JA1ABC", "012")}, {Verdict::kNotInLog, Verdict::kValid}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qsolog::Report r = qsolog::check(c.ours, c.truth, {});
    ASSERT_EQ(r.qsos.size(), c.want.size());
    // The names are compared, so a failure prints the verdict in words.
    for (size_t i = 0; i < c.want.size(); ++i)
      EXPECT_EQ(qsolog::verdict_name(r.qsos[i].verdict), std::string(qsolog::verdict_name(c.want[i]))) << i;
    // In the cases that expect a busted call or exchange it is the first QSO, so `real` is
    // compared with that one.
    const qsolog::CheckedQso& first = r.qsos[0];
    if (first.verdict == Verdict::kBustedCall) {
      EXPECT_EQ(first.real_call, c.real);
    }
    if (first.verdict == Verdict::kBustedExchange) {
      EXPECT_EQ(first.real_exchange, c.real);
    }
    // A dupe is claimed too, and each QSO falls into exactly one of the five counts.
    EXPECT_EQ(r.claimed, static_cast<int>(c.want.size()));
    EXPECT_EQ(r.valid + r.busted_call + r.busted_exchange + r.not_in_log + r.dupes, r.claimed);
    // With default rules a valid QSO is worth one point and there is no multiplier.
    EXPECT_EQ(r.score, r.valid);
  }
}

TEST(Check, ACleanLogScoresCleanWithItsRateAndTheRulesScore) {
  std::vector<qsolog::Qso> ours;
  std::vector<qsolog::TruthLog> truth;
  const char* const calls[] = {"JA1ABC", "JH2XYZ", "JA1QQ", "7K3ABC", "JR1ZZZ"};
  const char* const words[] = {"TOKYO", "AICHI", "TOKYO", "CHIBA", "TOKYO"};
  // Minutes 1, 5 and 12 fall in the first hour, 61 and 64 in the second. The first ten minutes
  // therefore hold two QSOs and the next ten one.
  const int64_t minutes[] = {1, 5, 12, 61, 64};
  for (int i = 0; i < 5; ++i) {
    ours.push_back(qso(kT0 + minutes[i] * 60, calls[i], words[i]));
    truth.push_back(his(kT0 + minutes[i] * 60 + 30, calls[i], words[i]));
  }
  const qsolog::Report plain = qsolog::check(ours, truth, {});
  EXPECT_EQ(plain.valid, 5);
  EXPECT_EQ(plain.busted_call + plain.busted_exchange + plain.not_in_log + plain.dupes, 0);
  EXPECT_EQ(plain.score, 5);
  ASSERT_EQ(plain.rate.size(), 2u);
  EXPECT_EQ(plain.rate[0].valid, 3);
  EXPECT_EQ(plain.rate[0].tens[0], 2);
  EXPECT_EQ(plain.rate[0].tens[1], 1);
  EXPECT_EQ(plain.rate[1].valid, 2);
  EXPECT_EQ(plain.best_hour, 3);
  EXPECT_EQ(plain.best_ten, 2);
  const std::string text = qsolog::report_text(plain);
  // With no QSO refused, the report leaves this part out.
  EXPECT_EQ(text.find("Not counted"), std::string::npos) << text;
  EXPECT_NE(text.find("  valid                  5\n"), std::string::npos) << text;

  struct Case {
    const char* rules;
    int64_t score;
  };
  // Points times valid QSOs, times the number of different multipliers. 2 x 5 is 10; five points
  // by four prefixes is 20, since JA1ABC and JA1QQ share JA1; 3 x 5 by three words is 45, since
  // TOKYO comes three times. The line with '#' is passed over.
  const Case cases[] = {{"points 2\n", 10},
                        {"# prefixes\nmultiplier prefix\n", 5 * 4},  // JA1, JH2, 7K3, JR1
                        {"points 3\nmultiplier exchange\n", 15 * 3}};  // TOKYO, AICHI, CHIBA
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules);
    qsolog::Rules rules;
    std::string error;
    ASSERT_TRUE(qsolog::read_rules(c.rules, &rules, &error)) << error;
    EXPECT_EQ(qsolog::check(ours, truth, rules).score, c.score);
  }
}

TEST(Check, BadTruthAndRulesAreRefusedWithTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case truths[] = {
      {"{\"at\":\"2026-12-21 09:30:00.000\",\"kind\":\"band\"}\nnot json\n", "line 2: not a record of the band's truth"},
      {"{\"at\":\"2026-13-21 09:30:00.000\",\"kind\":\"log\",\"call\":\"JA1ABC\"}\n",
       "line 1: not a record of the band's truth"},
      {"{\"at\":\"2026-12-21 09:30:00.000\",\"kind\":\"log\"}\n", "line 1: a log record without its time or call"}};
  for (const Case& c : truths) {
    SCOPED_TRACE(c.text);
    std::vector<qsolog::TruthLog> logs;
    std::string error;
    EXPECT_FALSE(qsolog::read_truth(c.text, qsolog::Zone::fixed(540), &logs, &error));
    EXPECT_EQ(error, c.error);
  }
  std::vector<qsolog::TruthLog> logs;
  std::string error;
  // Two good records give one log, since the "sent" record is passed over. The zone is 540 minutes
  // east, so 09:30 becomes 00:30 UTC, and the quarter second is dropped.
  ASSERT_TRUE(qsolog::read_truth("{\"at\":\"2026-12-21 09:30:00.250\",\"kind\":\"log\",\"call\":\"JA1ABC\","
                                 "\"worked\":\"JR1QRP\",\"rst_sent\":\"599\",\"exch_sent\":\"012\",\"rst_rcvd\":\"599\","
                                 "\"exch_rcvd\":\"001\"}\n{\"at\":\"2026-12-21 09:30:01.000\",\"kind\":\"sent\","
                                 "\"call\":\"JA1ABC\",\"text\":\"DE JA1ABC\\r\"}\n",
                                 qsolog::Zone::fixed(540), &logs, &error))
      << error;
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].utc, 1797813000);  // 00:30 UTC
  EXPECT_EQ(logs[0].exch_sent, "012");

  const Case rules[] = {{"points many\n", "line 1: points takes a whole number, 0 to 9999"},
                        {"points 1\nmultiplier zone\n", "line 2: multiplier takes none, prefix or exchange"},
                        {"bonus 5\n", "line 1: unknown setting bonus (points, multiplier)"},
                        {"points\n", "line 1: one setting and its value a line"}};
  for (const Case& c : rules) {
    SCOPED_TRACE(c.text);
    // Fresh rules for each case, so nothing set by an earlier text remains. `error` is reused, and
    // each refusal has to replace what it held.
    qsolog::Rules r;
    EXPECT_FALSE(qsolog::read_rules(c.text, &r, &error));
    EXPECT_EQ(error, c.error);
  }
}

// tekben-log --check on the program's own log of the README's first QSO.
TEST(Check, TekbenLogChecksTheDaysLogBesideTheTruth) {
  const test_support::TempDir dir;
  dir.write("890315.log", test_support::session_log(test_support::readme_first_qso(), "CONTEST.RTY",
                                                    test_support::local(9, 30, 0)));
  // Writes the truth anew with the exchange JH1XYZ is said to have sent, then runs the program and
  // returns its standard output. TZ is set because the times in both files are local ones without
  // a zone.
  auto run = [&](const std::string& exchange, const std::string& args) {
    dir.write("890315.truth", "{\"at\":\"1989-03-15 09:30:00.000\",\"kind\":\"band\",\"seed\":1}\n"
                              "{\"at\":\"1989-03-15 09:30:55.000\",\"kind\":\"log\",\"call\":\"JH1XYZ\","
                              "\"worked\":\"JA1ABC\",\"rst_sent\":\"599\",\"exch_sent\":\"" + exchange +
                              "\",\"rst_rcvd\":\"599\",\"exch_rcvd\":\"001\"}\n");
    const std::string command = "cd '" + dir.string() + "' && TZ=Asia/Tokyo '" TEKBEN_LOG "' --check 890315.truth " +
                                args + " >.out 2>.err </dev/null";
    // std::system() returns a wait status, so the exit code has to be taken out of it. It must be
    // 0 in both runs: a busted QSO in the log is a result, not a failure of the program.
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << test_support::read_bytes(dir.path() / ".err");
    return test_support::read_bytes(dir.path() / ".out");
  };
  const std::string clean = run("042", "");
  EXPECT_NE(clean.find("Log check of JA1ABC\n  QSOs claimed           1\n  valid                  1\n"), std::string::npos)
      << clean;
  // Our log has 042, so a truth of 043 makes the QSO busted, and the report must give his value as
  // the real one.
  const std::string busted = run("043", "--json");
  EXPECT_NE(busted.find("\"busted_exchange\":1"), std::string::npos) << busted;
  EXPECT_NE(busted.find("\"verdict\":\"busted exchange\",\"real_rst\":\"599\",\"real_exch\":\"043\""),
            std::string::npos)
      << busted;
}

}  // namespace
