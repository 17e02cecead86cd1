// The program as tekben-sim runs it: from the usage error to a menu round
// trip, deterministic on the virtual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "control/tekben.h"
#include "support/command.h"
#include "support/temp_dir.h"
#include "wiring/scenario.h"
#include "wiring/station_files.h"

namespace {

class TekbenSimTest : public ::testing::Test {
 protected:
  void SetUp() override { options.directory = dir.string(); }
  void write(const std::string& name, const std::string& text) { dir.write(name, text); }
  host::ScenarioResult run(const std::string& script, const std::vector<std::string>& args) {
    return host::run_scenario(options, script, args, tekben_main, program_reset);
  }
  test_support::TempDir dir;
  host::ScenarioOptions options;
};

TEST_F(TekbenSimTest, UsageErrorEndsWithStatusOneAfterNG) {
  const host::ScenarioResult result = run("expect-exit 10\nscreen\n", {});
  EXPECT_EQ(result.status, 1) << result.error;
  EXPECT_NE(result.screens.find(" USAGE : TEKBEN CALL"), std::string::npos);
  // N (dah dit) and G (dah dah dit): five tones at speed 5.
  size_t tones = 0;
  for (size_t at = result.trace.find("beep on"); at != std::string::npos;
       at = result.trace.find("beep on", at + 1))
    ++tones;
  EXPECT_EQ(tones, 5u) << result.trace;
}

TEST_F(TekbenSimTest, MenuRoundTripIsTheSameEveryTime) {
  write("RAG.RTY", "TITLE\nRagchew set\n");
  const std::string script =
      "wait 15\nscreen\nkey 1\\r\nwait 5\nscreen\nkey \\e\nkey x\\r\nexpect-exit 30\nscreen\n";
  const host::ScenarioResult first = run(script, {"ja1abc", "rag.rty", "0"});
  EXPECT_EQ(first.status, 0) << first.error;
  EXPECT_NE(first.screens.find("[ 1]*      RAG.RTY  Ragchew set"), std::string::npos)
      << first.screens;
  const std::string log = [&] {
    std::ifstream in(std::filesystem::path(options.directory) / "890315.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  EXPECT_NE(log.find("\r\n\r\n*== TEKBEN START  ="), std::string::npos) << log;
  EXPECT_NE(log.find(" TEKBEN STOP   ============================= Wed Mar 15 09:30:"),
            std::string::npos) << log;
  std::filesystem::remove(std::filesystem::path(options.directory) / "890315.log");
  const host::ScenarioResult second = run(script, {"ja1abc", "rag.rty", "0"});
  EXPECT_EQ(first.screens, second.screens);
  EXPECT_EQ(first.trace, second.trace);
}

// A text file sent with Ctrl-F: Linux line ends and DOS line ends give the
// TNC the same lines.
TEST_F(TekbenSimTest, TextFilesWithEitherLineEndGoOutLineByLine) {
  write("RAG.RTY", "TITLE\nRagchew set\n");
  write("unix.txt", "test\n73\n");
  write("dos.txt", "test\r\n73\r\n");
  const std::string script =
      "wait 15\nkey 1\\r\nwait 5\nkey ^\nwait 2\n"
      "key \\x06unix.txt\\r\nwait 1\nkey \\x06dos.txt\\r\nwait 1\nkey \\\\\nwait 20\n"
      "key \\e\nwait 2\nkey x\\r\nexpect-exit 30\n";
  const host::ScenarioResult result = run(script, {"ja1abc", "rag.rty"});
  ASSERT_EQ(result.status, 0) << result.error;
  EXPECT_NE(result.tnc_bytes.find("\x14TEST\r73\rTEST\r73\r\x04\\\\\\"), std::string::npos)
      << result.tnc_bytes;
}

// Files written for another call sign are named before anything is sent;
// an empty directory gets a hint beside the program's own message.
TEST_F(TekbenSimTest, NoticesBeforeTheFirstTransmission) {
  std::vector<std::string> written;
  std::string error;
  ASSERT_TRUE(host::write_example_set(dir.string(), "JA1ABC", &written, &error)) << error;
  const std::string script = "wait 15\nkey 1\\r\nwait 5\nkey \\e\nwait 2\nkey x\\r\nexpect-exit 30\n";
  const host::ScenarioResult other = run(script, {"jh1xyz", "contest.rty"});
  ASSERT_EQ(other.status, 0) << other.error;
  const size_t first_tx = other.trace.find(" tx ");
  const size_t tnc_note = other.trace.find(" notice tnc231.cfg sets MYCALL JA1ABC, not your call JH1XYZ\n");
  const size_t file_note = other.trace.find(" notice CONTEST.RTY sends DE JA1ABC, not your call JH1XYZ\n");
  ASSERT_NE(first_tx, std::string::npos);
  EXPECT_LT(tnc_note, first_tx) << other.trace.substr(0, 400);
  EXPECT_LT(file_note, first_tx);
  EXPECT_EQ(run(script, {"ja1abc", "contest.rty"}).trace.find(" notice "), std::string::npos);

  test_support::TempDir empty;
  options.directory = empty.string();
  // Without a message file the menu offers no X: the run is cut off by the script.
  const host::ScenarioResult none = run("wait 15\nscreen\n", {"jh1xyz"});
  EXPECT_NE(none.trace.find(" notice no message file (*.rty) here: tekben --init JH1XYZ writes an "
                            "example set for your call\n"),
            std::string::npos) << none.trace.substr(0, 400);
  EXPECT_NE(none.screens.find(" I CAN NOT FIND [MESAGE FILE] !!"), std::string::npos) << none.screens;
}

// A message file written in UTF-8 on Linux shows and sends as the same file
// in Shift-JIS would.
TEST_F(TekbenSimTest, AUtf8MessageFileIsReadAsShiftJis) {
  const std::string title = "\xe3\x82\xb3\xe3\x83\xb3\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88";  // コンテスト
  write("U.RTY", "TITLE\n" + title + "\nMES1\nde ja1abc caf\xc3\xa9 \\\nMES END\n");
  const host::ScenarioResult result = run(
      "wait 15\nscreen\nkey 1\\r\nwait 5\nkey ^\nwait 2\nkey |\nwait 2\nkey 1\nwait 20\n"
      "key \\e\nwait 2\nkey x\\r\nexpect-exit 30\n",
      {"ja1abc"});
  ASSERT_EQ(result.status, 0) << result.error;
  EXPECT_NE(result.screens.find("[ 1]         U.RTY  " + title), std::string::npos) << result.screens;
  EXPECT_NE(result.tnc_bytes.find("\x14" "DE JA1ABC CAF? \x04\\\\\\"), std::string::npos) << result.tnc_bytes;
  EXPECT_NE(result.trace.find(" notice U.RTY: 1 character that Shift-JIS cannot hold read as \"?\"\n"),
            std::string::npos);
}

// A tnc231.cfg longer than TxRing to a TNC that withholds CTS from the
// start: the start gives up after its bounded wait, says so, and receive
// mode runs, so ESC and X end the run.
TEST_F(TekbenSimTest, AStartTheTncNeverTakesGivesUpAndReceiveModeRuns) {
  write("RAG.RTY", "TITLE\nRagchew set\n");
  std::string config;
  for (int line = 0; line < 200; ++line) config += "BTEXT " + std::string(54, 'A' + line % 26) + "\r\n";
  write("tnc231.cfg", config);
  const host::ScenarioResult result =
      run("cts off\nwait 15\nkey 1\\r\nwait 100\nkey \\e\nwait 2\nkey x\\r\nexpect-exit 60\n",
          {"ja1abc", "rag.rty", "0"});
  EXPECT_EQ(result.status, 0) << result.error;
  EXPECT_NE(result.trace.find(" notice the TNC took nothing for 10 s (CTS withheld): "), std::string::npos)
      << result.trace.substr(0, 2000);
  EXPECT_EQ(result.tnc_bytes, "");  // nothing left while CTS was withheld
}

// A log that can never grow past 300 bytes (a file-size limit): the run
// ends as tekben's does, with status 4 and the loss said on stderr.
TEST_F(TekbenSimTest, ALogThatLostTextEndsWithStatusFour) {
  write("RAG.RTY", "TITLE\nRagchew set\n");
  std::string script = "wait 15\nkey 1\\r\nwait 5\n";
  for (int i = 0; i < 8; ++i) script += "rx CQ CQ CQ DE JH1XYZ JH1XYZ JH1XYZ PSE K " + std::to_string(i) + "\\r\n";
  script += "wait 30\nkey \\e\nwait 2\nkey x\\r\nexpect-exit 60\n";
  write("run.txt", script);
  const test_support::Outcome outcome = test_support::run_command(
      "cd '" + dir.string() + "' && prlimit --fsize=300 '" TEKBEN_SIM "' run.txt -- ja1abc rag.rty 0");
  EXPECT_EQ(outcome.status, 4) << outcome.err;
  EXPECT_TRUE(std::regex_search(outcome.err, std::regex("^tekben-sim: the log is incomplete: [0-9]+ bytes could "
                                                        "not be written\n$")))
      << outcome.err;
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "890315.log"), 300u);
}

// The time of the first notice that starts with `text` in a trace, or -1.
double notice_at(const std::string& trace, const std::string& text) {
  const size_t at = trace.find(" notice " + text);
  if (at == std::string::npos) return -1;
  return std::stod(trace.substr(trace.rfind('\n', at) + 1));
}

// A TNC that withholds CTS most of the time, taking a few characters every
// two seconds: the start-up's bound counts all the time it was held back.
TEST_F(TekbenSimTest, AStartTheTncMostlyHoldsBackGivesUpAfterItsBound) {
  write("RAG.RTY", "TITLE\nRagchew set\n");
  std::string config;
  for (int line = 0; line < 800; ++line) config += "BTEXT " + std::to_string(line) + "\r\n";
  write("tnc231.cfg", config);
  std::string script = "wait 15\nkey 1\\r\ncts off\n";
  for (int i = 0; i < 20; ++i) script += "wait 2\ncts on\nwait 0.1\ncts off\n";
  script += "cts on\nwait 5\nkey \\e\nwait 2\nkey x\\r\nexpect-exit 60\n";
  const host::ScenarioResult result = run(script, {"ja1abc", "rag.rty", "0"});
  EXPECT_EQ(result.status, 0) << result.error;
  const double gave_up = notice_at(result.trace, "the TNC took nothing for 10 s (CTS withheld): ");
  EXPECT_GT(gave_up, 15 + 10) << result.trace.substr(0, 2000);
  EXPECT_LT(gave_up, 15 + 15);
  EXPECT_NE(result.tnc_bytes.find("BTEXT 1\r"), std::string::npos) << result.tnc_bytes;  // some went out
}

// Text the TNC holds back in an operating period: told after 10 s with what
// waits, and again when CTS comes back; a shorter hold is not told.
TEST_F(TekbenSimTest, TextTheTncHoldsBackIsToldAndSoIsItsGoingOut) {
  write("RAG.RTY", "TITLE\nRagchew set\n");
  const char* held = "the TNC has withheld CTS for 10 s: 17 characters wait to go out (\"CQ TEST DE JA1ABC\")";
  const char* back = "CTS is back: what the TNC held goes out";
  for (int seconds : {8, 12}) {
    SCOPED_TRACE(seconds);
    const host::ScenarioResult result =
        run("wait 15\nkey 1\\r\nwait 5\nkey ^\nwait 2\ncts off\nkey cq test de ja1abc\nwait " +
                std::to_string(seconds) +
                "\ncts on\nwait 5\nkey \\\\\nwait 5\nkey \\e\nwait 2\nkey x\\r\nexpect-exit 60\n",
            {"ja1abc", "rag.rty", "0"});
    EXPECT_EQ(result.status, 0) << result.error;
    EXPECT_NE(result.tnc_bytes.find("CQ TEST DE JA1ABC"), std::string::npos) << result.tnc_bytes;
    const double told = notice_at(result.trace, held), gone = notice_at(result.trace, back);
    if (seconds < 10) {
      EXPECT_EQ(told, -1) << result.trace.substr(0, 3000);
      EXPECT_EQ(gone, -1);
      continue;
    }
    EXPECT_GE(told, 22 + 9.9) << result.trace.substr(0, 3000);  // CTS withheld at 22 s
    EXPECT_LT(told, 22 + 11);
    EXPECT_GE(gone, 22 + seconds);
    EXPECT_LT(gone, 22 + seconds + 1);
  }
}

// The colours of tekben.cfg as the screen shows them, through the
// attribute snapshots: the frame's rows, the traffic window and the picker.
TEST_F(TekbenSimTest, ColourSettingsReachTheScreen) {
  struct Case {
    const char* what;
    const char* config;  // tekben.cfg, null: none
    // One attribute code each: title row, ruler row, status row, the
    // traffic window, the picker (reverse; underline; plain; plain; plain).
    char title, ruler, status, traffic, picker;
  };
  const Case cases[] = {
      {"no tekben.cfg: the defaults", nullptr, 'W', 'W', 'e', 'w', 'g'},
      {"colours of the crtmode block", "crtmode=0\nline1=31\nline23=33\nline24=34\nmessel=35\n;\n",
       'R', 'Y', 'h', 'r', 'm'},
      {"crtmode=1 makes everything white", "crtmode=1\nline1=31\nline24=31\nmessel=35\n;\n",
       'W', 'W', 'l', 'w', 'w'},
      {"colours at the top level count for nothing", "line24=31\nmessel=35\n", 'W', 'W', 'e', 'w', 'g'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TempDir case_dir;
    options.directory = case_dir.string();
    case_dir.write("A.RTY", "TITLE\nT\nMES1\nhello\nMES END\n");
    if (c.config) case_dir.write("tekben.cfg", c.config);
    const host::ScenarioResult result =
        run("wait 15\nkey 1\\r\nwait 5\nkey ^\nwait 2\nkey |\nwait 1\nscreen\nkey x\\\\\nwait 10\n"
            "key \\e\nwait 2\nkey x\\r\nexpect-exit 30\n",
            {"ja1abc"});
    ASSERT_EQ(result.status, 0) << result.error;
    std::vector<std::string> rows;
    for (size_t at = 0; rows.size() < 25 && at < result.attributes.size(); at += 81)
      rows.push_back(result.attributes.substr(at, 80));
    ASSERT_EQ(rows.size(), 25u) << result.attributes;
    EXPECT_EQ(rows[0], std::string(80, c.title));
    EXPECT_EQ(rows[22], std::string(80, c.ruler));
    EXPECT_EQ(rows[23], std::string(80, c.status));
    EXPECT_EQ(rows[5][2], c.traffic);
    EXPECT_EQ(rows[5].substr(19, 58), std::string(58, c.picker)) << rows[5];
  }
}

// Text at the full line rate for longer than RxRing can hold: the tick
// takes one character in 10 ms, the line brings 120 a second.  What could
// not be kept is counted and the operator told.
TEST_F(TekbenSimTest, BytesLostToAFullRxRingAreCountedAndTold) {
  write("RAG.RTY", "TITLE\nRagchew set\n");
  std::string text;
  for (int i = 0; i < 100; ++i) text += "RYRYRYRYRY THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789\\r";
  const host::ScenarioResult result =
      run("wait 15\nkey 1\\r\nwait 10\nrx " + text + "\nwait 80\nkey \\e\nwait 2\nkey x\\r\nexpect-exit 60\n",
          {"ja1abc", "rag.rty", "0"});
  ASSERT_EQ(result.status, 0) << result.error;
  const size_t at = result.trace.find(" notice receive overrun: ");
  ASSERT_NE(at, std::string::npos) << result.trace.substr(result.trace.size() - 2000);
  unsigned long lost = 0, in_all = 0;
  ASSERT_EQ(std::sscanf(result.trace.c_str() + at, " notice receive overrun: %lu bytes lost (%lu in all)", &lost,
                        &in_all),
            2);
  EXPECT_GT(lost, 0u);
  EXPECT_LE(in_all, text.size());
}

}  // namespace
