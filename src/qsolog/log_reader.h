// Reads a YYMMDD.log as TEKBEN writes it: rule-line banners (START/STOP of
// an operating period, RX MODE / TX MODE at each change) with the local
// time, and the text sent or received between them.  The text after a mode
// banner up to the next banner is one block.  Anything TEKBEN would not
// have written (bytes it never logs, banners cut short, text before the
// first banner) is reported as a warning and passed over.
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

struct Block {
  BlockKind kind = BlockKind::kReceive;
  std::optional<DateTime> time;  // the banner's local time; none when unreadable
  std::string file;
  int banner_line = 0;
  std::vector<TextLine> lines;  // the non-blank lines, control bytes as spaces
};

struct Warning {
  std::string file;
  int line = 0;
  std::string text;
};

struct LogContents {
  std::vector<Block> blocks;
  std::vector<Warning> warnings;
  std::optional<DateTime> first_time;  // of the first dated banner
};

// `name` is only used to say where a block or a warning comes from.
LogContents read_log(std::string_view bytes, const std::string& name);

// The local time of a banner's "Www Mmm DD hh:mm:ss YYYY"; nothing when it
// is not one.
std::optional<DateTime> parse_banner_time(std::string_view text);

}  // namespace qsolog
