/*
 * Cuts a log's bytes into lines and hands blocks, text lines and warnings to a LogSink in file
 * order. feed() gathers a line in partial_, across calls if need be, and take_line() sorts it: a
 * banner opens or closes a block, other text goes to the sink while a block is open. finish() must
 * follow the last feed(), or a last line without a line end is lost. read_log() does all this for
 * a log held in memory and collects the result.
 */
#include "qsolog/log_reader.h"

#include <cstring>

namespace qsolog {

namespace {

constexpr size_t kRuleBytes = 79;
// In a full banner the time fills places 48 to 71, between the spaces at 47 and 72.
constexpr size_t kTimeAt = 48;
constexpr size_t kTimeBytes = 24;
constexpr size_t kLongestLine = 65536;
const char kWeekdays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

enum class Banner { kNone, kStart, kStop, kReceive, kTransmit };

bool all_of(std::string_view text, size_t from, size_t to, char c) {
  for (size_t i = from; i < to; ++i)
    if (text[i] != c) return false;
  return true;
}

bool two_digits(std::string_view text, size_t at, int* value) {
  if (text[at] < '0' || text[at] > '9' || text[at + 1] < '0' || text[at + 1] > '9') return false;
  *value = (text[at] - '0') * 10 + (text[at + 1] - '0');
  return true;
}

// What a rule line says it is, from the words at its fixed places.
Banner banner_kind(std::string_view line) {
  // The sizes cover the words alone, so a banner cut off after them is still known by its kind.
  // The caller has tested the star at place 0.
  if (line.size() >= 18 && line.substr(1, 2) == "==") {
    if (line.substr(3, 15) == " TEKBEN START  ") return Banner::kStart;
    if (line.substr(3, 15) == " TEKBEN STOP   ") return Banner::kStop;
  }
  if (line.size() >= 13 && line.substr(1, 3) == "---") {
    if (line.substr(4, 9) == " RX MODE ") return Banner::kReceive;
    if (line.substr(4, 9) == " TX MODE ") return Banner::kTransmit;
  }
  return Banner::kNone;
}

// The whole rule line as the program writes it: its fill, its spaces and
// its closing star at their places.
bool complete_banner(std::string_view line, Banner kind) {
  if (line.size() != kRuleBytes || line[78] != '*' || line[47] != ' ' || line[72] != ' ')
    return false;
  const bool start_stop = kind == Banner::kStart || kind == Banner::kStop;
  const char fill = start_stop ? '=' : '-';
  // The fill starts where the words end: 3 + 15 = 18 for START and STOP, 4 + 9 = 13 for the modes.
  return all_of(line, start_stop ? 18 : 13, 47, fill) && all_of(line, 73, 78, fill);
}

// Bytes the program never logs (control codes other than the line ends,
// 80h-FFh) become spaces; the count is returned.
int clean(std::string* text) {
  int replaced = 0;
  for (char& c : *text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7F) {
      c = ' ';
      ++replaced;
    }
  }
  return replaced;
}

bool blank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace

std::optional<DateTime> parse_banner_time(std::string_view text) {
  if (text.size() != kTimeBytes || text[3] != ' ' || text[7] != ' ' || text[10] != ' ' ||
      text[13] != ':' || text[16] != ':' || text[19] != ' ')
    return {};
  bool weekday = false;
  // Any of the seven names will do; it is not compared with the date.
  for (const char* name : kWeekdays) weekday = weekday || text.substr(0, 3) == name;
  if (!weekday) return {};
  DateTime t;
  for (int m = 0; m < 12; ++m)
    if (text.substr(4, 3) == kMonths[m]) t.month = m + 1;
  int high = 0, low = 0;
  // month is still 0 when no name matched.
  if (t.month == 0 || !two_digits(text, 8, &t.day) || !two_digits(text, 11, &t.hour) ||
      !two_digits(text, 14, &t.minute) || !two_digits(text, 17, &t.second) ||
      !two_digits(text, 20, &high) || !two_digits(text, 22, &low))
    return {};
  t.year = high * 100 + low;
  if (!valid_date(t.year, t.month, t.day) || t.hour > 23 || t.minute > 59 || t.second > 59)
    return {};
  return t;
}

void LogReader::feed(std::string_view bytes) {
  size_t at = 0;
  if (after_cr_ && !bytes.empty()) {
    after_cr_ = false;
    if (bytes[0] == '\n') at = 1;  // the LF of a CR LF cut between two pieces
  }
  while (at < bytes.size()) {
    size_t end = at;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    // partial_ never grows past kLongestLine, so this cannot wrap below zero. A line of 70000
    // bytes is taken as pieces of 65536 and 4464, each counted in number_.
    const size_t room = kLongestLine - partial_.size();
    if (end - at > room) {  // no line the program writes is near this long
      partial_.append(bytes.substr(at, room));
      at += room;
      take_line();
      warn("a line longer than " + std::to_string(kLongestLine) + " bytes: read in pieces");
      continue;
    }
    partial_.append(bytes.substr(at, end - at));
    // No line end yet: the rest comes with the next feed() or finish().
    if (end == bytes.size()) return;
    take_line();
    if (bytes[end] == '\r') {
      if (end + 1 == bytes.size()) {
        after_cr_ = true;
        return;
      }
      // CR LF is one line end; taken as two it would count an extra line and shift the numbers.
      if (bytes[end + 1] == '\n') ++end;
    }
    at = end + 1;
  }
}

void LogReader::finish() {
  if (!partial_.empty()) take_line();
  after_cr_ = false;
}

void LogReader::take_line() {
  std::string& line = partial_;
  ++number_;
  // Banners are told from the raw bytes, before clean() changes them.
  const Banner kind = line.size() > 1 && line[0] == '*' ? banner_kind(line) : Banner::kNone;
  if (kind != Banner::kNone) {
    std::optional<DateTime> time;
    // A damaged banner still switches the block, without a time, so the text after it is not put
    // down to the wrong side.
    if (complete_banner(line, kind))
      time = parse_banner_time(std::string_view(line).substr(kTimeAt, kTimeBytes));
    if (!time) warn("a banner cut short or with an unreadable time: its time is not known");
    if (time && !first_time_) first_time_ = time;
    if (kind == Banner::kReceive || kind == Banner::kTransmit) {
      in_block_ = true;
      sink_->block({kind == Banner::kReceive ? BlockKind::kReceive : BlockKind::kTransmit, time,
                    name_, number_});
    } else {
      in_block_ = false;  // between operating periods nothing is sent or received
      sink_->period_banner();
    }
    line.clear();
    return;
  }
  if (const int replaced = clean(&line))
    warn(std::to_string(replaced) +
         (replaced == 1 ? " byte that TEKBEN never logs (a control code or 80h-FFh)"
                        : " bytes that TEKBEN never logs (control codes or 80h-FFh)") +
         " read as a space");
  if (line.rfind("*==", 0) == 0 || line.rfind("*---", 0) == 0)
    warn("a line that looks like a banner but is not one (cut short?): read as text");
  if (!blank(line)) {
    if (in_block_) {
      // The sink sees the text only during the call and must copy what it keeps, since the buffer
      // is taken back.
      TextLine text{number_, std::move(line)};
      sink_->line(text);
      line = std::move(text.text);  // its buffer serves the next line
    } else if (!text_outside_noted_) {
      // Said once per reader, as the flag is never reset.
      warn("text outside a receive or transmit block: passed over");
      text_outside_noted_ = true;
    }
  }
  line.clear();
}

LogContents read_log(std::string_view bytes, const std::string& name) {
  struct Collect : LogSink {
    LogContents contents;
    void block(const BlockStart& start) override { contents.blocks.push_back({start, {}}); }
    void period_banner() override {}
    // back() exists here: the reader sends lines only after a block().
    void line(const TextLine& line) override { contents.blocks.back().lines.push_back(line); }
    void warning(const Warning& warning) override { contents.warnings.push_back(warning); }
  } collect;
  LogReader reader(name, &collect);
  reader.feed(bytes);
  reader.finish();
  collect.contents.first_time = reader.first_time();
  // A member of a local is not moved on return by itself.
  return std::move(collect.contents);
}

}  // namespace qsolog
