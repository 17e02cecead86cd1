// The logbook while operating, through scenarios on the virtual clock: his
// call on F1 told new, worked on another band, or a dupe at once; the
// count on the status row against tekben-log's own finder; the rig's
// frequency from rigctld's dummy rig on the status row and in the journal,
// and a Cabrillo log of a two-band day with each QSO on its band.
#include "wiring/logbook.h"

#include <gtest/gtest.h>

#include <cmath>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "control/tekben.h"
#include "qsolog/cabrillo_writer.h"
#include "qsolog/journal.h"
#include "qsolog/log_reader.h"
#include "qsolog/qso_finder.h"
#include "qsolog/scenario_logs.h"
#include "support/rig_server.h"
#include "support/temp_dir.h"
#include "wiring/scenario.h"

namespace {

// A script with its virtual time kept, to know when a key was pressed.
class Script {
 public:
  Script() { wait(15).key("\\r").wait(5); }  // the menu's default message file
  Script& wait(double seconds) {
    text_ += "wait " + std::to_string(seconds) + "\n";
    at_ += seconds;
    return *this;
  }
  Script& key(const std::string& keys) {
    text_ += "key " + keys + "\n";
    return *this;
  }
  Script& rx(const std::string& text) {
    text_ += "rx " + text + "\n";
    return wait(static_cast<double>(text.size() / 90 + 3));
  }
  Script& over(const std::string& keys) {
    key("^").wait(2).key(keys + "\\\\");
    return wait(static_cast<double>(keys.size() / 60 + 4));
  }
  // Ctrl-A and Return: the call heard last onto F1; `at` the Return's time.
  Script& pick(double* at) {
    key("\\x01").wait(1);
    *at = at_;
    key("\\r");
    return wait(2);
  }
  // A station calls, is picked, worked, and we call CQ.
  Script& qso(const std::string& his, const std::string& serial, double* picked) {
    rx("JA1ABC DE " + his + " K\\r").pick(picked);
    over(lower(his) + " de ja1abc 599 " + serial + " k");
    rx("JA1ABC DE " + his + " 599 1" + serial + " K\\r");
    return over("\\x01");
  }
  std::string text() const { return text_ + "key \\e\nwait 2\nkey x\\r\nexpect-exit 30\n"; }

 private:
  static std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  std::string text_;
  double at_ = 0;
};

struct Line {
  double at;
  std::string text;
};

struct Outcome {
  host::ScenarioResult result;
  std::vector<Line> notices, statuses;
  std::string log;
  std::string journal;
};

// Runs `script` for JA1ABC in `dir`; `on_trace` sees every trace line as it
// comes (the test's hand on the rig).
Outcome run(const test_support::TempDir& dir, const Script& script, host::LogbookOptions book,
        const std::function<void(const std::string&)>& on_trace = {}) {
  for (const char* name : {"CONTEST.RTY", "tnc231.cfg"})
    std::filesystem::copy_file(std::filesystem::path(EXAMPLES_DIR) / name, dir.path() / name,
                               std::filesystem::copy_options::skip_existing);
  host::ScenarioOptions options;
  options.directory = dir.string();
  options.logbook = book;
  Outcome out;
  host::ScenarioOutput output;
  output.trace = [&](const std::string& line) {
    if (on_trace) on_trace(line);
    const size_t space = line.find(' ');
    const std::string kind = line.substr(space + 1, line.find(' ', space + 1) - space - 1);
    const std::string text = line.substr(space + 2 + kind.size(), line.size() - space - 3 - kind.size());
    if (kind == "notice") out.notices.push_back({std::stod(line.substr(0, space)), text});
    if (kind == "status") out.statuses.push_back({std::stod(line.substr(0, space)), text});
  };
  out.result = host::run_scenario(options, script.text(), {"JA1ABC", "CONTEST.RTY", "0"}, tekben_main,
                                  program_reset, &output);
  out.log = test_support::read_bytes(dir.path() / "890315.log");
  out.journal = test_support::read_bytes(dir.path() / "890315.frq");
  return out;
}

// The notice that names `call` first after `at`; it must come within 100 ms.
std::string told(const Outcome& r, const std::string& call, double at) {
  for (const Line& n : r.notices)
    if (n.at >= at && n.text.starts_with(call + ": ")) {
      EXPECT_LT(n.at - at, 0.1) << n.text;
      return n.text.substr(call.size() + 2);
    }
  ADD_FAILURE() << "nothing said of " << call << " after " << at;
  return "";
}

// The last count before `at`.
std::string count_before(const Outcome& r, double at) {
  std::string count;
  for (const Line& s : r.statuses)
    if (s.at < at && s.text.find("/60m") != std::string::npos) count = s.text;
  return count;
}

size_t qsos_in(const std::string& log) {
  qsolog::FinderOptions options;
  options.my_call = "JA1ABC";
  return qsolog::find_qsos(qsolog::read_log(log, "890315.log").blocks, options).qsos.size();
}

TEST(LogbookTest, DupesAsTheCallIsPickedWithoutARig) {
  const test_support::TempDir dir;
  double first, second, again, after_two;
  Script script;
  script.wait(1).qso("JR2QQQ", "001", &first).qso("JE3RRR", "002", &second);
  script.wait(3).rx("JA1ABC DE JR2QQQ K\\r").pick(&again);
  script.over("jr2qqq de ja1abc 599 003 k").rx("JA1ABC DE JR2QQQ 599 1003 K\\r").over("\\x01");
  script.wait(3).rx("CQ DE JH4SSS K\\r").pick(&after_two);
  const Outcome r = run(dir, script, {});
  ASSERT_EQ(r.result.status, 0) << r.result.error;
  EXPECT_EQ(told(r, "JR2QQQ", first), "new");
  EXPECT_EQ(told(r, "JE3RRR", second), "new");
  // No rig: the band is not known, and any repeat is a dupe.
  EXPECT_TRUE(std::regex_match(told(r, "JR2QQQ", again), std::regex("worked 09:3\\d \\(dupe\\)")))
      << told(r, "JR2QQQ", again);
  EXPECT_EQ(told(r, "JH4SSS", after_two), "new");
  EXPECT_EQ(count_before(r, again), "2 QSOs 0 dupes 2/10m 2/60m");
  EXPECT_EQ(count_before(r, after_two), "3 QSOs 1 dupe 3/10m 3/60m");
  EXPECT_EQ(qsos_in(r.log), 3u);  // tekben-log's finder counts as the status row does
  EXPECT_EQ(r.journal, "");

  // The next day's run with this log named as worked (the log is the same
  // file here, read before the run adds to it).
  const test_support::TempDir next;
  next.write("day1.log", r.log);
  double picked;
  Script later;
  later.wait(1).rx("JA1ABC DE JE3RRR K\\r").pick(&picked);
  const Outcome second_day = run(next, later, {{(next.path() / "day1.log").string()}, ""});
  ASSERT_EQ(second_day.result.status, 0) << second_day.result.error;
  EXPECT_TRUE(std::regex_match(told(second_day, "JE3RRR", picked),
                               std::regex("worked 09:3\\d \\(dupe\\)")));
}

TEST(LogbookTest, TheRigsBandsInTheNoticesTheJournalAndCabrillo) {
  test_support::RigServer rig;
  if (rig.ask("f").empty()) GTEST_SKIP() << "rigctld (libhamlib-utils) does not answer";
  ASSERT_EQ(rig.ask("F 14080000"), "RPRT 0");
  ASSERT_EQ(rig.ask("M RTTY 0"), "RPRT 0");
  const test_support::TempDir dir;
  double first, second, other_band, dupe;
  Script script;
  script.wait(1).qso("JR2QQQ", "001", &first);
  script.wait(3).qso("JE3RRR", "002", &second);
  script.wait(3).rx("JA1ABC DE JR2QQQ K\\r").pick(&other_band).over("\\x01");
  script.wait(3).rx("JA1ABC DE JE3RRR K\\r").pick(&dupe);
  // The operator goes to 40 m once the first QSO is in the log.
  bool moved = false;
  const Outcome r = run(dir, script, {{}, "hamlib:2:" + rig.address()}, [&](const std::string& line) {
    if (!moved && line.find(" status 1 QSO ") != std::string::npos) {
      moved = true;
      EXPECT_EQ(rig.ask("F 7040000"), "RPRT 0");
    }
  });
  ASSERT_EQ(r.result.status, 0) << r.result.error;
  ASSERT_TRUE(moved);
  EXPECT_EQ(told(r, "JR2QQQ", first), "new");
  EXPECT_EQ(told(r, "JE3RRR", second), "new");
  EXPECT_TRUE(std::regex_match(told(r, "JR2QQQ", other_band), std::regex("worked 09:3\\d on 20m")));
  EXPECT_TRUE(std::regex_match(told(r, "JE3RRR", dupe), std::regex("worked 09:3\\d on 40m \\(dupe\\)")));
  std::vector<std::string> rig_statuses;
  for (const Line& s : r.statuses)
    if (s.text.find("/60m") == std::string::npos) rig_statuses.push_back(s.text);
  EXPECT_EQ(rig_statuses, (std::vector<std::string>{"14.080.000 RTTY", "7.040.000 RTTY"}));
  // The journal: where it stood when the log opened, the move, the end.
  const std::regex line("1989-03-15T09:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d (\\d+) (\\S+)\r");
  std::vector<std::string> journalled;
  std::istringstream in(r.journal);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    journalled.push_back(m[1].str() + " " + m[2].str());
  }
  EXPECT_EQ(journalled, (std::vector<std::string>{"14080000 RTTY", "7040000 RTTY", "0 -"}));

  // tekben-log: each QSO on the band of its time.
  qsolog::FinderOptions options;
  options.my_call = "JA1ABC";
  std::vector<qsolog::Qso> qsos =
      qsolog::find_qsos(qsolog::read_log(r.log, "890315.log").blocks, options).qsos;
  ASSERT_EQ(qsos.size(), 2u);
  qsolog::Journal journal;
  std::string error;
  ASSERT_TRUE(journal.read((dir.path() / "890315.frq").string(), &error)) << error;
  for (qsolog::Qso& q : qsos) {
    ASSERT_TRUE(journal.at(q.utc)) << q.call;
    q.freq_hz = journal.at(q.utc)->hz;
  }
  qsolog::CabrilloOptions cabrillo;
  cabrillo.callsign = "JA1ABC";
  cabrillo.contest = "TEST";
  const std::string text = qsolog::write_cabrillo(qsos, cabrillo);
  EXPECT_NE(text.find("CATEGORY-BAND: ALL\r\n"), std::string::npos);
  EXPECT_NE(text.find("QSO: 14080 RY"), std::string::npos) << text;
  EXPECT_NE(text.find("QSO:  7040 RY"), std::string::npos) << text;
}

// The rig goes away in the middle of a QSO and comes back: a notice each
// way, the journal says where it was not known, operating goes on.
TEST(LogbookTest, ARigThatGoesAwayAndComesBack) {
  test_support::RigServer rig;
  if (rig.ask("f").empty()) GTEST_SKIP() << "rigctld (libhamlib-utils) does not answer";
  ASSERT_EQ(rig.ask("F 21080000"), "RPRT 0");
  ASSERT_EQ(rig.ask("M RTTY 0"), "RPRT 0");
  const test_support::TempDir dir;
  double first, second;
  Script script;
  script.wait(1).qso("JR2QQQ", "001", &first).wait(30).qso("JE3RRR", "002", &second);
  bool gone = false, back = false;
  const Outcome r = run(dir, script, {{}, "hamlib:2:" + rig.address()}, [&](const std::string& line) {
    if (!gone && line.find(" notice JR2QQQ: new") != std::string::npos) {
      gone = true;
      rig.stop();
    } else if (gone && !back && line.find(" notice the rig stopped answering") != std::string::npos) {
      back = true;
      rig.restart();
      EXPECT_EQ(rig.ask("F 21080000"), "RPRT 0");
      EXPECT_EQ(rig.ask("M RTTY 0"), "RPRT 0");
    }
  });
  ASSERT_EQ(r.result.status, 0) << r.result.error;
  ASSERT_TRUE(back);
  double stopped = -1, answers = -1;
  for (const Line& n : r.notices) {
    if (n.text.starts_with("the rig stopped answering")) stopped = n.at;
    if (n.text == "the rig answers again") answers = n.at;
  }
  ASSERT_GE(stopped, first);
  EXPECT_GT(answers, stopped);
  // Asked again every ten seconds; rigctld now and then drops a fresh
  // connection unanswered, so the first ask after its return may miss it.
  const double after = answers - stopped;
  EXPECT_TRUE(std::abs(after - 10) <= 1 || std::abs(after - 20) <= 1) << after;
  EXPECT_EQ(told(r, "JE3RRR", second), "new");  // operating went on
  std::vector<std::string> journalled;
  std::istringstream in(r.journal);
  for (std::string l; std::getline(in, l);) journalled.push_back(l.substr(26, l.size() - 27));
  EXPECT_EQ(journalled, (std::vector<std::string>{"21080000 RTTY", "0 -", "21080000 RTTY", "0 -"}));
}

// A practice contest over two days through tekben-sim and tekben-log, the
// rig (rigctld's dummy) on 20 m the first day and on 40 m the second, with
// the first day's log as worked: the repeat on the other band is told so,
// and the Cabrillo log has each QSO on its band.
TEST(LogbookTest, ATwoBandContestThroughTekbenSimAndTekbenLog) {
  test_support::RigServer rig;
  if (rig.ask("f").empty()) GTEST_SKIP() << "rigctld (libhamlib-utils) does not answer";
  const test_support::TempDir dir;
  for (const char* name : {"CONTEST.RTY", "tnc231.cfg"})
    std::filesystem::copy_file(std::filesystem::path(EXAMPLES_DIR) / name, dir.path() / name);
  double at;
  auto sim = [&](const std::string& start, const Script& script, const std::string& worked) {
    dir.write("day.script", script.text());
    std::string command = "cd '" + dir.string() + "' && TZ=JST-9 '" TEKBEN_SIM "' --start '" + start +
                          "' --rig hamlib:2:" + rig.address() + " --trace trace.txt";
    if (!worked.empty()) command += " --worked " + worked;
    command += " day.script -- JA1ABC CONTEST.RTY 0 >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return test_support::read_bytes(dir.path() / "trace.txt");
  };
  ASSERT_EQ(rig.ask("F 14080000"), "RPRT 0");
  Script first;
  first.wait(1).qso("JR2QQQ", "001", &at).wait(3).qso("JE3RRR", "002", &at);
  const std::string day1 = sim("1989-03-15 09:30:00", first, "");
  EXPECT_NE(day1.find(" notice JR2QQQ: new\n"), std::string::npos) << day1;
  EXPECT_NE(day1.find(" status 14.080.000 "), std::string::npos) << day1;

  ASSERT_EQ(rig.ask("F 7040000"), "RPRT 0");
  Script second;
  second.wait(1).qso("JR2QQQ", "003", &at).wait(3).rx("JA1ABC DE JH4SSS K\\r").pick(&at);
  const std::string day2 = sim("1989-03-16 09:30:00", second, "890315.log");
  EXPECT_NE(day2.find(" notice JR2QQQ: worked 09:3"), std::string::npos) << day2;
  EXPECT_NE(day2.find(" on 20m\n"), std::string::npos) << day2;  // another band: no dupe
  EXPECT_NE(day2.find(" status 1 QSO 0 dupes "), std::string::npos) << day2;

  const std::string command = "cd '" + dir.string() + "' && TZ=JST-9 '" TEKBEN_LOG
                              "' --cabrillo --contest PRACTICE >out.log 2>err.log";
  ASSERT_EQ(std::system(command.c_str()), 0) << test_support::read_bytes(dir.path() / "err.log");
  const std::string cabrillo = test_support::read_bytes(dir.path() / "out.log");
  EXPECT_NE(cabrillo.find("CATEGORY-BAND: ALL\r\n"), std::string::npos) << cabrillo;
  std::vector<std::string> bands;
  std::istringstream in(cabrillo);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("QSO:")) bands.push_back(line.substr(5, 5) + " " + line.substr(55, 6));
  EXPECT_EQ(bands, (std::vector<std::string>{"14080 JR2QQQ", "14080 JE3RRR", " 7040 JR2QQQ"}))
      << cabrillo;
}

}  // namespace
