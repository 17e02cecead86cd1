// The log read as it comes: in pieces of any size (a file read in blocks,
// a log followed while the program writes it) the reader and the finder
// find what they find in the whole log at once; a log far larger than
// anything they keep is read through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qsolog/log_reader.h"
#include "qsolog/qso_finder.h"
#include "qsolog/scenario_logs.h"

namespace {

using test_support::local;
using test_support::Session;

// Our CQ, two callers, one over cut before his report, a long ragchew
// exchange over several lines, and a caller never answered.
const std::string& busy_log() {
  static const std::string log = test_support::session_log(
      Session()
          .over("\\x01")
          .rx("JA1ABC DE JR2QQQ JR2QQQ K\\r")
          .over("jr2qqq de ja1abc 599 001 001 k")
          .rx("JA1ABC DE JR2QQQ TNX UR 599 599 NR 017 017\\rJA1ABC DE JR2QQQ K\\r")
          .key("^").wait(2).key("\\x0f").wait(6)
          .rx("JA1ABC DE JH2CUT K\\r")
          .over("jh2cut de ja1abc 599 002 k")
          .rx("JA1ABC DE JH2CUT\\rGM TNX FER THE CALL\\r")
          .over("\\x01")
          .rx("JA1ABC DE JA3ZZZ\\rUR RST\\r579\\rNAME HANAKO HANAKO\\rQTH OSAKA BK\\r")
          .over("ja3zzz de ja1abc 599 003 k")
          .rx("JA1ABC DE JE3RRR K\\r"),
      "CONTEST.RTY", local(9, 30, 0));
  return log;
}

// Reads `bytes` in pieces of `piece` bytes.
qsolog::Found in_pieces(const std::string& bytes, size_t piece,
                        std::vector<qsolog::Warning>* warnings = nullptr) {
  qsolog::FinderOptions options;
  options.my_call = "JA1ABC";
  options.zone = qsolog::Zone::fixed(9 * 60);
  struct Sink : qsolog::QsoFinder {
    using QsoFinder::QsoFinder;
    std::vector<qsolog::Warning>* warnings = nullptr;
    void warning(const qsolog::Warning& w) override {
      if (warnings) warnings->push_back(w);
    }
  } finder(options);
  finder.warnings = warnings;
  qsolog::LogReader reader("890315.log", &finder);
  for (size_t at = 0; at < bytes.size(); at += piece)
    reader.feed(std::string_view(bytes).substr(at, piece));
  reader.finish();
  return finder.finish();
}

TEST(StreamingTest, PiecesOfAnySizeFindWhatTheWholeLogFinds) {
  const std::string& log = busy_log();
  qsolog::FinderOptions options;
  options.my_call = "JA1ABC";
  options.zone = qsolog::Zone::fixed(9 * 60);
  const qsolog::Found whole = qsolog::find_qsos(qsolog::read_log(log, "890315.log").blocks, options);
  ASSERT_EQ(whole.qsos.size(), 2u) << log;
  EXPECT_EQ(whole.qsos[1].call, "JA3ZZZ");
  EXPECT_EQ(whole.qsos[1].exchange_rcvd, "HANAKO OSAKA");
  ASSERT_EQ(whole.undecided.size(), 2u);
  for (const size_t piece : {size_t{1}, size_t{2}, size_t{7}, size_t{80}, size_t{4096}}) {
    SCOPED_TRACE(piece);
    const qsolog::Found found = in_pieces(log, piece);
    ASSERT_EQ(found.qsos.size(), whole.qsos.size());
    for (size_t i = 0; i < found.qsos.size(); ++i) {
      const qsolog::Qso &a = found.qsos[i], &b = whole.qsos[i];
      EXPECT_EQ(std::tie(a.call, a.utc, a.rst_sent, a.rst_rcvd, a.exchange_sent, a.exchange_rcvd,
                         a.line),
                std::tie(b.call, b.utc, b.rst_sent, b.rst_rcvd, b.exchange_sent, b.exchange_rcvd,
                         b.line));
    }
    ASSERT_EQ(found.undecided.size(), whole.undecided.size());
    for (size_t i = 0; i < found.undecided.size(); ++i) {
      const qsolog::Undecided &a = found.undecided[i], &b = whole.undecided[i];
      EXPECT_EQ(std::tie(a.line, a.text, a.why), std::tie(b.line, b.text, b.why));
      EXPECT_FALSE(a.text.empty());
    }
  }
}

// The reply comes after 24 MB of received text in the same block, and a
// line of 1 MB with no line end: read through, the QSO found, the long
// line reported.
TEST(StreamingTest, ALogMuchLargerThanWhatIsKept) {
  const std::string& log = test_support::session_log(test_support::readme_first_qso(),
                                                     "CONTEST.RTY", local(9, 30, 0));
  const size_t reply = log.find("JA1ABC DE JH1XYZ");
  ASSERT_NE(reply, std::string::npos);
  std::string noise;
  for (int i = 0; noise.size() < (24u << 20); ++i)
    noise += "CQ TEST DE JR" + std::to_string(i % 10) + "ABC UR 599 " + std::to_string(i) +
             " TNX FER QSO ES 73\r\n";
  noise += std::string(1 << 20, 'X') + "\r\n";
  const std::string big = log.substr(0, reply) + noise + log.substr(reply);
  std::vector<qsolog::Warning> warnings;
  const qsolog::Found found = in_pieces(big, 64 * 1024, &warnings);
  ASSERT_EQ(found.qsos.size(), 1u);
  EXPECT_EQ(found.qsos[0].call, "JH1XYZ");
  EXPECT_EQ(found.qsos[0].exchange_rcvd, "042");
  ASSERT_EQ(warnings.size(), 15u);  // the 16th piece ends at the line end
  EXPECT_NE(warnings[0].text.find("a line longer than 65536 bytes"), std::string::npos);
}

}  // namespace
