// Reads a YYMMDD.log as TEKBEN writes it: rule-line banners (START/STOP of
// an operating period, RX MODE / TX MODE at each change) with the local
// time, and the text sent or received between them.  The text after a mode
// banner up to the next banner is one block.  Anything TEKBEN would not
// have written (bytes it never logs, banners cut short, text before the
// first banner) is reported as a warning and passed over.
//
// The reader takes the bytes as they come (a file in pieces, or a log as
// the program writes it) and hands on each line as it ends, so what it
// holds is one line, whatever the size of the log.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qsolog/zone.h"

namespace qsolog {

enum class BlockKind { kReceive, kTransmit };

struct TextLine {
  int number = 0;  // 1-based line number in its file
  std::string text;
};

struct BlockStart {
  BlockKind kind = BlockKind::kReceive;
  std::optional<DateTime> time;  // the banner's local time; none when unreadable
  std::string file;
  int banner_line = 0;
};

struct Warning {
  std::string file;
  int line = 0;
  std::string text;
};

// What the reader finds, in the order of the file.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void block(const BlockStart& start) = 0;  // a mode banner
  virtual void period_banner() = 0;                 // START or STOP: no block is open
  virtual void line(const TextLine& line) = 0;      // a non-blank line of a block
  virtual void warning(const Warning& warning) = 0;
};

class LogReader {
 public:
  // `name` is only used to say where a block or a warning comes from.
  LogReader(std::string name, LogSink* sink) : name_(std::move(name)), sink_(sink) {}
  // A line is handed on at its end (CR LF, a lone LF or a lone CR).
  void feed(std::string_view bytes);
  // The end of the file: a last line without its line end.
  void finish();
  // Of the first dated banner so far.
  const std::optional<DateTime>& first_time() const { return first_time_; }

 private:
  void take_line();
  void warn(std::string text) { sink_->warning({name_, number_, std::move(text)}); }

  std::string name_;
  LogSink* sink_;
  std::string partial_;  // the line so far
  bool after_cr_ = false;
  bool in_block_ = false;
  bool text_outside_noted_ = false;
  int number_ = 0;
  std::optional<DateTime> first_time_;
};

// A whole log at once, its blocks kept.
struct Block : BlockStart {
  std::vector<TextLine> lines;  // the non-blank lines, control bytes as spaces
};

struct LogContents {
  std::vector<Block> blocks;
  std::vector<Warning> warnings;
  std::optional<DateTime> first_time;  // of the first dated banner
};

LogContents read_log(std::string_view bytes, const std::string& name);

// The local time of a banner's "Www Mmm DD hh:mm:ss YYYY"; nothing when it
// is not one.
std::optional<DateTime> parse_banner_time(std::string_view text);

}  // namespace qsolog
