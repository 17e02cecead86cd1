// tekben-log as the operator runs it: the README's first QSO from the
// program's own log to a valid ADIF record and a valid Cabrillo QSO line,
// the logs of the current directory oldest first, --verbose, bad input,
// and the exit statuses.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qsolog/adif_reader.h"
#include "qsolog/journal.h"
#include "qsolog/log_reader.h"
#include "qsolog/cabrillo_columns.h"
#include "qsolog/scenario_logs.h"

namespace {

using test_support::local;
using test_support::Session;

// Runs the tekben-log program in a shell, as an operator would, and judges it by exit status,
// standard output and standard error. A test first fills a temporary directory with logs, mostly
// made by session_log, then calls tekben_log, which runs the command there and returns an Outcome,
// and last takes the output apart with the ADIF reader, the Cabrillo column check or lines_of. The
// zone is passed on each run, because banners hold local time and the results would otherwise hang
// on the machine's setting.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// Runs tekben-log in `dir` with the time zone `tz`.
Outcome tekben_log(const test_support::TempDir& dir, const std::string& tz,
               const std::vector<std::string>& args) {
  // Directory, zone and arguments stand in single quotes, so the shell passes them on unchanged;
  // none of them may hold a single quote itself. TEKBEN_LOG has to be a string literal to be
  // joined in here.
  std::string command = "cd '" + dir.string() + "' && TZ='" + tz + "' '" TEKBEN_LOG "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  // With /dev/null as input, a program that tried to read would get end of file and not hang the
  // test. The output files lie in the directory the program searches for logs, so their names must
  // not end in .log.
  command += " >.out 2>.err </dev/null";
  Outcome run;
  const int status = std::system(command.c_str());
  // system() returns a wait status, not the exit code itself, so it has to be unpacked before a
  // test can compare it with 0, 1 or 2.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = test_support::read_bytes(dir.path() / ".out");
  run.err = test_support::read_bytes(dir.path() / ".err");
  // Several tests run the program again in the same directory, and this leaves it with the files
  // the test put there.
  std::filesystem::remove(dir.path() / ".out");
  std::filesystem::remove(dir.path() / ".err");
  return run;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  // A line end closes a line and opens none: "a\r\nb\r\n" gives a and b, and an empty text gives
  // no lines. A last line without a line end still counts, and empty lines in between are kept, so
  // tests can rely on sizes and positions.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

TEST(TekbenLogTest, TheReadmeQsoAsAdifAndCabrillo) {
  const test_support::TempDir dir;
  const std::string log =
      test_support::session_log(test_support::readme_first_qso(), "CONTEST.RTY", local(9, 30, 0));
  dir.write("890315.log", log);
  const std::string banner = test_support::tx_banner_time_text(log, "JH1XYZ DE JA1ABC 599 001");
  // Weekday, date and hour are pinned first, because the expected UTC time puts 00 in place of 09
  // and takes minutes and seconds from positions 14 and 17 of the banner: "Wed Mar 15 09:30:36
  // 1989" gives 003036.
  ASSERT_EQ(banner.substr(0, 13), "Wed Mar 15 09") << log;
  // JST is UTC + 9: the same minutes and seconds at 00 h.
  const std::string utc_time = "00" + banner.substr(14, 2) + banner.substr(17, 2);

  // ADIF, from the logs of the current directory.
  Outcome adif = tekben_log(dir, "JST-9", {"--adif", "--freq", "14080"});
  ASSERT_EQ(adif.status, 0) << adif.err;
  EXPECT_EQ(adif.err,
            "tekben-log: times in the logs read in the time zone JST-9 (UTC+09:00)\n"
            "tekben-log: no frequency journal (.frq) beside the logs: --freq 14080 kHz taken for "
            "every QSO\n");
  test_support::AdifFile file = test_support::read_adif(adif.out);
  for (const std::string& e : file.errors) ADD_FAILURE() << e;
  EXPECT_TRUE(file.header["ADIF_VER"].starts_with("3.1."));
  EXPECT_EQ(file.header["PROGRAMID"], "tekben-log");
  ASSERT_EQ(file.records.size(), 1u) << adif.out;
  // The record is compared as a whole map, so a field too many fails as well as a missing one.
  // Serials lose their zeros (001 becomes 1, 042 becomes 42), and 14080 kHz is written in MHz as
  // 14.080.
  const std::map<std::string, std::string> want = {
      {"CALL", "JH1XYZ"},   {"QSO_DATE", "19890315"}, {"TIME_ON", utc_time},
      {"MODE", "RTTY"},     {"FREQ", "14.080"},       {"BAND", "20m"},
      {"RST_SENT", "599"},  {"RST_RCVD", "599"},      {"STX", "1"},
      {"SRX", "42"},        {"STATION_CALLSIGN", "JA1ABC"}};
  EXPECT_EQ(file.records[0], want);

  // Cabrillo, from the log named, the zone given as an offset.
  Outcome cabrillo = tekben_log(dir, "UTC0", {"--cabrillo", "--contest", "jarts-ww-rtty", "--freq",
                                          "14080", "--utc-offset", "+09:00", "--category",
                                          "power=low", "890315.log"});
  // The environment says UTC0 in this run, so the right time in the QSO line shows that
  // --utc-offset outranks it.
  ASSERT_EQ(cabrillo.status, 0) << cabrillo.err;
  const std::vector<std::string> lines = lines_of(cabrillo.out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "START-OF-LOG: 3.0");
  EXPECT_EQ(lines.back(), "END-OF-LOG:");
  // Checked on the raw output, since lines_of has taken the CR off.
  EXPECT_TRUE(cabrillo.out.ends_with("\r\n"));
  std::vector<std::string> qso_lines;
  for (const std::string& line : lines) {
    if (line.starts_with("QSO:")) {
      qso_lines.push_back(line);
    } else if (line != "END-OF-LOG:") {
      EXPECT_NE(line.find(": "), std::string::npos) << line;
    }
  }
  // The line ends on both sides pin the whole line, where a bare search would also accept a longer
  // value. Contest and power were given in lower case and come out in capitals; the band follows
  // from 14080 kHz.
  EXPECT_NE(cabrillo.out.find("\r\nCALLSIGN: JA1ABC\r\n"), std::string::npos);
  EXPECT_NE(cabrillo.out.find("\r\nCONTEST: JARTS-WW-RTTY\r\n"), std::string::npos);
  EXPECT_NE(cabrillo.out.find("\r\nCATEGORY-BAND: 20M\r\n"), std::string::npos);
  EXPECT_NE(cabrillo.out.find("\r\nCATEGORY-POWER: LOW\r\n"), std::string::npos);
  ASSERT_EQ(qso_lines.size(), 1u);
  std::vector<std::string> fields;
  EXPECT_EQ(test_support::cabrillo_line_errors(qso_lines[0], &fields), "");
  // Unlike in ADIF, the serials keep their zeros as sent, and the time stops at the minutes.
  const std::vector<std::string> want_fields = {"14080",  "RY",  "1989-03-15",
                                                utc_time.substr(0, 4), "JA1ABC", "599", "001",
                                                "JH1XYZ", "599", "042", "0"};
  EXPECT_EQ(fields, want_fields);
}

TEST(TekbenLogTest, LogsOfTheDirectoryOldestFirstWithTheirWarnings) {
  const test_support::TempDir dir;
  // Both days hold the same contact, so the order of the logs decides which of the two is the
  // dupe.
  const Session qso = Session()
                          .rx("CQ CQ DE JH1XYZ JH1XYZ K\\r")
                          .over("jh1xyz de ja1abc 599 001 k")
                          .rx("JA1ABC DE JH1XYZ 599 042 K\\r");
  // By name 000101 comes first; by date 991231 does.
  dir.write("000101.LOG", "garbage\r\n" + test_support::session_log(
                                              qso, "CONTEST.RTY", {2000, 1, 1, 6, 10, 0, 0, 0}));
  // The garbage line gives one warning per log, and the order of the warnings shows the order of
  // the logs. The other log ends in .LOG, in capitals, and must be taken as well.
  dir.write("991231.log", "garbage\r\n" + test_support::session_log(
                                              qso, "CONTEST.RTY", {1999, 12, 31, 5, 10, 0, 0, 0}));
  // Reading this file would add a warning to standard error, which is compared in full.
  dir.write("notes.txt", "JH1XYZ DE JA1ABC 599 001\r\n");
  const Outcome run = tekben_log(dir, "UTC0", {"--adif", "--dupes"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "tekben-log: 991231.log:1: text outside a receive or transmit block: passed over\n"
            "tekben-log: 000101.LOG:1: text outside a receive or transmit block: passed over\n"
            "tekben-log: times in the logs read in the time zone UTC0 (UTC+00:00)\n");
  test_support::AdifFile file = test_support::read_adif(run.out);
  EXPECT_TRUE(file.errors.empty());
  ASSERT_EQ(file.records.size(), 2u);
  EXPECT_EQ(file.records[0]["QSO_DATE"], "19991231");
  // count() is used because [] would put an empty COMMENT into the record.
  EXPECT_EQ(file.records[0].count("COMMENT"), 0u);
  EXPECT_EQ(file.records[1]["QSO_DATE"], "20000101");
  EXPECT_EQ(file.records[1]["COMMENT"], "DUPE");
}

TEST(TekbenLogTest, VerboseListsWhatCannotBeDecided) {
  const test_support::TempDir dir;
  const std::string log = test_support::session_log(
      Session()
          .rx("CQ CQ DE JH2CUT JH2CUT K\\r")
          .over("jh2cut de ja1abc 599 001 k")
          .rx("JA1ABC DE JH2CUT TNX FER CALL K\\r")
          .over("\\x01")
          .rx("JA1ABC DE JE3RRR K\\r"),
      "CONTEST.RTY", local(9, 30, 0));
  dir.write("890315.log", log);
  // Without --verbose the two failed contacts go unmentioned. With no QSO found, the zone is named
  // without its offset.
  const Outcome quiet = tekben_log(dir, "UTC0", {"--adif"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err,
            "tekben-log: times in the logs read in the time zone UTC0\ntekben-log: no QSO found\n");
  const Outcome verbose = tekben_log(dir, "UTC0", {"--adif", "--verbose", "890315.log"});
  EXPECT_EQ(verbose.status, 0);
  std::vector<std::string> err = lines_of(verbose.err);
  ASSERT_EQ(err.size(), 4u) << verbose.err;
  // The four lines are the zone, two entries and the closing message. With the zone gone, err[0]
  // and err[1] line up with wants, and the closing message is err[2].
  err.erase(err.begin());  // the zone
  // FILE:LINE: why: the line, and the line is that line of the file.
  const std::vector<std::string> log_lines = lines_of(log);
  struct Want {
    const char* why;
    const char* line_starts;
  };
  const Want wants[] = {{"no RST received from JH2CUT", "JH2CUT DE JA1ABC 599 001 K"},
                        {"JE3RRR called but was never answered", "JA1ABC DE JE3RRR K"}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(err[i]);
    const std::string prefix = "tekben-log: 890315.log:";
    ASSERT_TRUE(err[i].starts_with(prefix));
    // atoi stops at the colon after the number and gives 0 where there are no digits, which the
    // next check refuses. Both bounds are needed, because the number counts from 1 and number - 1
    // goes into log_lines as an index.
    const int number = std::atoi(err[i].c_str() + prefix.size());
    ASSERT_GT(number, 0);
    ASSERT_LE(static_cast<size_t>(number), log_lines.size());
    EXPECT_TRUE(log_lines[number - 1].starts_with(wants[i].line_starts)) << log_lines[number - 1];
    EXPECT_NE(err[i].find(std::string(": ") + wants[i].why + ": " + log_lines[number - 1]),
              std::string::npos);
  }
  EXPECT_EQ(err[2], "tekben-log: no QSO found");
}

TEST(TekbenLogTest, BadInputWarnsAndGoesOn) {
  const test_support::TempDir dir;
  std::string junk = "\x81\x40\xff garbage \x01\x02\r\n*--- RX MO\r\n";
  for (int i = 0; i < 30; ++i) junk += "*== TEKBEN START  ==== cut\r\n";
  dir.write("bad.log", junk);
  const Outcome run = tekben_log(dir, "UTC0", {"--adif"});
  EXPECT_EQ(run.status, 0);
  const std::vector<std::string> err = lines_of(run.err);
  ASSERT_EQ(err.size(), 23u) << run.err;  // 20 warnings, the count of the rest, zone, no QSO
  EXPECT_EQ(err[0], "tekben-log: bad.log:1: 4 bytes that TEKBEN never logs (control codes or "
                    "80h-FFh) read as a space");
  EXPECT_EQ(err[1], "tekben-log: bad.log:1: text outside a receive or transmit block: passed over");
  EXPECT_EQ(err[2], "tekben-log: bad.log:2: a line that looks like a banner but is not one (cut "
                    "short?): read as text");
  EXPECT_EQ(err[3], "tekben-log: bad.log:3: a banner cut short or with an unreadable time: its "
                    "time is not known");
  EXPECT_EQ(err[20], "tekben-log: bad.log: 13 more warnings");
  EXPECT_TRUE(test_support::read_adif(run.out).errors.empty());
}

TEST(TekbenLogTest, ExitStatuses) {
  const test_support::TempDir dir;
  // A directory with the name of a log: a search of the current directory must pass it over and
  // report no logs, while naming it outright is an error. The real logs lie one level down for the
  // same reason.
  std::filesystem::create_directory(dir.path() / "sub.log");
  std::filesystem::create_directory(dir.path() / "logs");
  dir.write("logs/empty.log", "");
  dir.write("logs/890315.log", test_support::session_log(test_support::readme_first_qso(),
                                                         "CONTEST.RTY", local(9, 30, 0)));
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;  // on standard error, or on standard output for --help
  };
  // Status 2 goes with options that are wrong, missing or at odds, and 1 with files that cannot be
  // found, read or written. --freq is in kHz, so 14.08 lies in no band. An empty log is accepted
  // but has no transmission to take our call from, so Cabrillo then needs --call; the station=Hq
  // row gives it and ends with 0.
  const Case cases[] = {
      {{"--help"}, 0, "Exit status: 0 written"},
      {{"--version"}, 0, "tekben-log 0."},
      {{}, 2, "say --adif, --cabrillo or --check TRUTH"},
      {{"--adif", "--json"}, 2, "--json and --rules go with --check"},
      {{"--adif", "--check", "x.truth"}, 2, "--adif, --cabrillo and --check exclude each other"},
      {{"--check", "none.truth"}, 1, "none.truth: No such file or directory"},
      {{"--adif", "--cabrillo"}, 2, "exclude each other"},
      {{"--cabrillo", "--freq", "14080"}, 2, "needs --contest"},
      {{"--cabrillo", "--contest", "X", "logs/890315.log"}, 2,
       "--cabrillo needs --freq KHZ for the QSOs no frequency journal (.frq) covers"},
      {{"--adif", "--freq", "14.08"}, 2, "in no amateur band"},
      {{"--adif", "--freq", "fast"}, 2, "--freq takes kHz"},
      {{"--adif", "--utc-offset", "+15"}, 2, "at most 14 hours"},
      {{"--adif", "--call", "599"}, 2, "not a call sign"},
      {{"--cabrillo", "--contest", "X", "--freq", "7040", "--category", "COLOR=RED"}, 2,
       "--category takes KEY=VALUE"},
      {{"--adif", "--bogus"}, 2, "unknown option"},
      {{"--adif", "--freq"}, 2, "tekben-log: --freq needs a value\nTry 'tekben-log --help'.\n"},
      {{"--adif", "--tz", "Nowhere/Bogus"}, 2, "--tz takes a zone"},
      {{"--adif", "--tz", "../../etc/passwd"}, 2, "--tz takes a zone"},
      {{"--adif", "--tz", "JST-9", "--utc-offset", "+9"}, 2, "exclude each other"},
      {{"--cabrillo", "--contest", "X", "--freq", "7040", "--category", "POWER=BOGUS"}, 2,
       "CATEGORY-POWER is one of HIGH, LOW, QRP: BOGUS"},
      {{"--cabrillo", "--contest", "X", "--freq", "7040", "--category", "BAND=30M"}, 2,
       "CATEGORY-BAND is one of ALL, 160M, 80M, 40M, 20M, 15M, 10M, 6M, 4M, 2M, 222"},
      {{"--cabrillo", "--contest", "X", "--freq", "7040", "--category", "station=Hq",
        "--call", "JA1ABC", "logs/empty.log"}, 0, "CATEGORY-STATION: HQ\r\n"},
      {{"--adif"}, 1, "no *.log files in the current directory"},
      {{"--adif", "missing.log"}, 1, "missing.log: No such file or directory"},
      {{"--adif", "sub.log"}, 1, "sub.log: is a directory"},
      {{"--adif", "-o", "/nonexistent/out.adi", "logs/empty.log"}, 1, "/nonexistent/out.adi: "},
      {{"--cabrillo", "--contest", "X", "--freq", "7040", "logs/empty.log"}, 2, "needs --call"},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
    SCOPED_TRACE(what);
    const Outcome run = tekben_log(dir, "UTC0", c.args);
    EXPECT_EQ(run.status, c.status);
    // Help, version and Cabrillo output go to standard output, the messages of failed runs to
    // standard error.
    EXPECT_NE((c.status == 0 ? run.out : run.err).find(c.says), std::string::npos)
        << run.out << run.err;
  }
  const test_support::TempDir no_logs;
  const Outcome none = tekben_log(no_logs, "UTC0", {"--adif"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("no *.log files in the current directory"), std::string::npos) << none.err;
}

// The banners' local time in the zone given or the machine's, and which it
// was said; daylight saving time at each QSO's own date.
TEST(TekbenLogTest, TheZoneIsSaidAndCanBeGiven) {
  const test_support::TempDir dir;
  const Session qso = test_support::readme_first_qso();
  dir.write("890315.log", test_support::session_log(qso, "CONTEST.RTY", local(9, 30, 0)));
  dir.write("890715.log",  // a Saturday in summer
            test_support::session_log(qso, "CONTEST.RTY", {1989, 7, 15, 6, 9, 30, 0, 0}));
  struct Case {
    const char* tz;  // the caller's
    std::vector<std::string> args;
    const char* says;
    const char* hour;  // of TIME_ON of the March QSO
  };
  // JST-9 follows the POSIX rule with the sign reversed: nine hours ahead of UTC. --utc-offset
  // takes the usual sign, so -5 turns 09:30 into 14:30. Berlin is at +1 in March, which gives 08,
  // and at +2 in July, hence two offsets in its message. The rows with --tz have UTC0 in the
  // environment, which the option must override.
  const Case cases[] = {
      {"JST-9", {}, "in the time zone JST-9 (UTC+09:00)\n", "00"},
      {"UTC0", {"--tz", "Asia/Tokyo"}, "in the time zone Asia/Tokyo (UTC+09:00)\n", "00"},
      {"UTC0", {"--tz", "JST-9"}, "in the time zone JST-9 (UTC+09:00)\n", "00"},
      {"JST-9", {"--utc-offset", "-5"}, "as UTC-05:00 (--utc-offset)\n", "14"},
      {"UTC0", {"--tz", "Europe/Berlin"},
       "in the time zone Europe/Berlin (UTC+01:00 and UTC+02:00)\n", "08"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> args = {"--adif"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome run = tekben_log(dir, c.tz, args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, std::string("tekben-log: times in the logs read ") + c.says);
    test_support::AdifFile file = test_support::read_adif(run.out);
    ASSERT_EQ(file.records.size(), 2u);
    // records[0] is the March QSO because the older log comes first.
    EXPECT_EQ(file.records[0]["TIME_ON"].substr(0, 2), c.hour);
  }
}

// A log that cannot be read stops the run before any output is made.
TEST(TekbenLogTest, NothingIsWrittenUntilEveryLogIsRead) {
  const test_support::TempDir dir;
  dir.write("890315.log", test_support::session_log(test_support::readme_first_qso(),
                                                    "CONTEST.RTY", local(9, 30, 0)));
  // The missing log is named once after the good one and once before it, so a good log ahead of it
  // must not lead to partial output.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--adif", "890315.log", "missing.log"},
        std::vector<std::string>{"--adif", "-o", "out.adi", "missing.log", "890315.log"}}) {
    const Outcome run = tekben_log(dir, "UTC0", args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "tekben-log: missing.log: No such file or directory\n");
    // Even an empty out.adi would fail, so the file must not be created before the logs have been
    // read.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.adi"));
  }
}

// A contest on two bands: each QSO on the frequency the journal beside the
// log had at its time; --freq only for the QSO no journal covers, which is
// named.
TEST(TekbenLogTest, EachQsoOnTheBandOfTheJournal) {
  const test_support::TempDir dir;
  // By the script's waits the first over to JR2QQQ starts about 29 seconds after 09:30 (15 + 5, 6
  // for the CQ, 3 for his call), so the messages below can name 0030. Much more waiting ahead of
  // it would move it into the next minute.
  const std::string log = test_support::session_log(
      Session()
          .over("\\x01")
          .rx("JA1ABC DE JR2QQQ JR2QQQ K\\r")
          .over("jr2qqq de ja1abc 599 001 k")
          .rx("JA1ABC DE JR2QQQ 599 017 K\\r")
          .over("\\x01")
          .rx("JA1ABC DE JE3RRR K\\r")
          .over("je3rrr de ja1abc 599 002 k")
          .rx("JA1ABC DE JE3RRR 599 123 K\\r")
          .over("\\x01")
          .rx("JA1ABC DE JH4SSS K\\r")
          .over("jh4sss de ja1abc 599 003 k")
          .rx("JA1ABC DE JH4SSS 599 456 K\\r"),
      "CONTEST.RTY", local(9, 30, 0));
  dir.write("890315.log", log);
  // Makes a journal line for the second at which the over holding `sent` began, so the new
  // frequency counts from the very start of that QSO. The text must be in capitals, as logged, or
  // no banner is found. Frequencies are in Hz here, 7040000 for 7040 kHz, while --freq takes kHz.
  auto change = [&](const std::string& sent, int64_t hz) {
    const auto t = qsolog::parse_banner_time(test_support::tx_banner_time_text(log, sent));
    EXPECT_TRUE(t) << sent;
    return qsolog::journal_line(t.value_or(qsolog::DateTime{}), 9 * 60, hz, "PKTUSB") + "\n";
  };
  // The first QSO is before the journal begins.
  dir.write("890315.frq", change("JE3RRR DE JA1ABC", 7040000) + change("JH4SSS DE JA1ABC", 14080000));

  const Outcome refused = tekben_log(dir, "JST-9", {"--cabrillo", "--contest", "X"});
  // One QSO without a frequency stops the Cabrillo output altogether; the two the journal covers
  // are not written either.
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
  const std::vector<std::string> err = lines_of(refused.err);
  ASSERT_GE(err.size(), 3u) << refused.err;
  // err[0] is the zone. The line number inside this message is left open, so its start and its end
  // are checked apart.
  EXPECT_TRUE(err[1].starts_with("tekben-log: 890315.log:")) << err[1];
  EXPECT_TRUE(err[1].ends_with(": JR2QQQ at 1989-03-15 0030: no frequency journal covers it: "
                               "needs --freq KHZ"))
      << err[1];
  EXPECT_NE(err[2].find("--cabrillo needs --freq KHZ"), std::string::npos);

  // 21080 is on a band the journal does not use, so it would show at once if --freq replaced a
  // journal frequency. Three bands in one log then make the category ALL.
  const Outcome cabrillo = tekben_log(dir, "JST-9", {"--cabrillo", "--contest", "X", "--freq",
                                                     "21080"});
  ASSERT_EQ(cabrillo.status, 0) << cabrillo.err;
  EXPECT_NE(cabrillo.err.find(": JR2QQQ at 1989-03-15 0030: no frequency journal covers it: "
                              "--freq 21080 kHz taken\n"),
            std::string::npos)
      << cabrillo.err;
  EXPECT_NE(cabrillo.out.find("\r\nCATEGORY-BAND: ALL\r\n"), std::string::npos);
  std::vector<std::string> columns;
  for (const std::string& line : lines_of(cabrillo.out)) {
    std::vector<std::string> fields;
    if (!line.starts_with("QSO:")) continue;
    EXPECT_EQ(test_support::cabrillo_line_errors(line, &fields), "");
    // Field 0 is the frequency in kHz and field 7 the other station's call.
    columns.push_back(fields[0] + " " + fields[7]);
  }
  EXPECT_EQ(columns, (std::vector<std::string>{"21080 JR2QQQ", "7040 JE3RRR", "14080 JH4SSS"}));

  const Outcome adif = tekben_log(dir, "JST-9", {"--adif"});
  // ADIF can go without a frequency, so the gap that stopped Cabrillo gives a message here, and a
  // record with no FREQ field.
  ASSERT_EQ(adif.status, 0) << adif.err;
  EXPECT_NE(adif.err.find("no frequency journal covers it: written without a frequency"),
            std::string::npos);
  test_support::AdifFile file = test_support::read_adif(adif.out);
  ASSERT_EQ(file.records.size(), 3u);
  EXPECT_EQ(file.records[0].count("FREQ"), 0u);
  EXPECT_EQ(file.records[1]["FREQ"], "7.040");
  EXPECT_EQ(file.records[1]["BAND"], "40m");
  EXPECT_EQ(file.records[2]["FREQ"], "14.080");
  EXPECT_EQ(file.records[2]["BAND"], "20m");
}

TEST(TekbenLogTest, OutputToAFile) {
  const test_support::TempDir dir;
  dir.write("890315.log",
            test_support::session_log(test_support::readme_first_qso(), "CONTEST.RTY",
                                      local(9, 30, 0)));
  // The relative name lands in the test's directory, because the command changes into it first.
  // With -o, standard output must stay empty.
  const Outcome run = tekben_log(dir, "JST-9", {"--adif", "-o", "out.adi"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  test_support::AdifFile file =
      test_support::read_adif(test_support::read_bytes(dir.path() / "out.adi"));
  EXPECT_TRUE(file.errors.empty());
  ASSERT_EQ(file.records.size(), 1u);
  EXPECT_EQ(file.records[0]["CALL"], "JH1XYZ");
}

}  // namespace
