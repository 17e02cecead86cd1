// Finds the QSOs in the blocks of the logs.  A QSO is a transmission
// addressed to a station ("HIS DE MINE") and a reply addressed back
// ("MINE DE HIS") within ten minutes, in either order, each with its RST
// and the exchange after it.  Its time is the banner time of the first
// transmission that addresses the station.  What cannot be decided is
// returned with the line it came from instead.
//
// The finder takes the log as it is read, line by line: what it holds is
// the stations being worked and the QSOs found, not the text.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qsolog/log_reader.h"
#include "qsolog/zone.h"

namespace qsolog {

struct Qso {
  std::string call;          // the other station, as it signs
  std::string station_call;  // ours, as sent
  int64_t utc = 0;           // seconds since 1970
  std::string rst_sent, rst_rcvd;
  std::string exchange_sent, exchange_rcvd;  // words after the RST; may be empty
  bool dupe = false;                         // the same call in an earlier QSO
  std::optional<int64_t> freq_hz;            // from the frequency journal
  std::string file;
  int line = 0;  // the transmission that first addressed the station
};

struct Undecided {
  std::string file;
  int line = 0;
  std::string text;  // the line it came from
  std::string why;
};

struct Found {
  std::vector<Qso> qsos;  // in order of time
  std::vector<Undecided> undecided;
};

struct FinderOptions {
  std::string my_call;  // empty: taken from the first "DE CALL" we sent
  Zone zone = Zone::host();
};

class QsoFinder : public LogSink {
 public:
  explicit QsoFinder(FinderOptions options);
  ~QsoFinder() override;
  void block(const BlockStart& start) override;
  void period_banner() override;
  void line(const TextLine& line) override;
  void warning(const Warning&) override {}
  // Closes what is still open; the QSOs in order of time, repeats marked.
  Found finish();
  // Without a call given: the one after the first DE that we sent.
  const std::string& my_call() const { return my_call_; }
  // The QSOs closed so far, in the order they were closed, and those of
  // the stations still being worked that are whole already (both reports).
  const std::vector<Qso>& closed() const { return found_.qsos; }
  std::vector<Qso> open_qsos();

 private:
  struct Candidate;
  struct Where {
    std::string file;
    int line = 0;
    std::string text;  // the line
  };
  struct Word {
    std::string_view text;  // into the line being read, or into `own`
    int line = 0;
    std::string own;
  };
  class HalfReader;

  bool mine(std::string_view call) const;
  void word(std::string_view text, int line);
  void take_half(const Word& word);
  void pair(std::string_view to, std::string_view from, const Where& where);
  void end_block();
  void end_half();
  void sent_to(std::string_view to, std::string_view from, const Where& where);
  void heard_from(std::string_view from, const Where& where);
  void close(std::string call);
  std::optional<Qso> qso_of(const std::string& call, const Candidate& c, bool say);
  void undecided(const Where& where, std::string why);
  Where where_of(int line) const;

  FinderOptions options_;
  std::string my_call_;
  std::map<std::string, Candidate> open_;
  Found found_;
  // The block being read.
  std::optional<BlockStart> block_;
  std::optional<int64_t> now_;
  std::string upper_;               // the line being read, upper-cased
  const TextLine* line_ = nullptr;  // and as it stands
  TextLine lines_[2];  // earlier lines a pair's DE or a half's RST may be on, in turn
  size_t lines_taken_ = 0;
  Word words_[4];          // the last words, by index modulo 4
  size_t count_ = 0;       // words of the block so far
  size_t half_from_ = 0;   // the first word that may belong to the half being read
  std::unique_ptr<HalfReader> half_;  // the report and exchange after the last DE
  Where half_where_;                  // the line of its RST
};

// All the blocks at once.
Found find_qsos(const std::vector<Block>& blocks, const FinderOptions& options);

// A call sign as the amateur service writes it: prefix, digit, suffix, with
// an optional portable prefix (KH0/) and suffix (/P, /M, /MM, /AM, /QRP, /A,
// a call area digit).
bool is_call_sign(std::string_view word);

// The call without its portable parts, for matching one's own call.
std::string_view base_call(std::string_view call);

}  // namespace qsolog
