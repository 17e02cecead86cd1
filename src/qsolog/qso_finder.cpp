/*
 * Finds QSOs in the text of a log by its "X DE Y" pairs. line() cuts text into words, word()
 * watches a ring of the last four for a pair, and pair() opens or updates a Candidate in open_ by
 * who called whom. After a pair a HalfReader collects the report and exchange until the next pair
 * or the end of the block. close() turns a candidate into a QSO or an undecided entry. Call
 * block() before its lines and finish() at the end; find_qsos() does this for blocks already read.
 */
#include "qsolog/qso_finder.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_set>

namespace qsolog {

namespace {

constexpr int64_t kReplyWindowSeconds = 10 * 60;
constexpr size_t kMostExchangeWords = 3;
// Counted before repeats are collapsed, kMostExchangeWords after: "TOKYO 25" sent twenty times is
// 40 words but an exchange of two.
constexpr size_t kMostCollectedWords = 256;

bool letter(char c) { return c >= 'A' && c <= 'Z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
// Letters of either case, digits, '/' and '?'.
struct WordChars {
  bool of[256] = {};
  constexpr WordChars() {
    for (int c = 0; c < 256; ++c)
      of[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '/' || c == '?';
  }
};
constexpr WordChars kWordChars;
bool word_char(char c) { return kWordChars.of[static_cast<unsigned char>(c)]; }
bool letters_or_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return letter(c) || digit(c); });
}

// Prefix (1-3 characters with a letter), the call area digit, a suffix of
// up to four ending in a letter.
bool is_core_call(std::string_view w) {
  if (w.size() < 3 || w.size() > 10 || !letters_or_digits(w) || !letter(w.back())) return false;
  // The area digit is looked for after one, two and three characters. "7K3XYZ" fails at one, as
  // "7" has no letter, and passes at two: "7K", "3", "XYZ". "5NN" does not pass, so a cut report
  // is not taken for a call.
  for (size_t prefix = 1; prefix <= 3 && prefix + 2 <= w.size(); ++prefix) {
    const std::string_view head = w.substr(0, prefix);
    const size_t suffix = w.size() - prefix - 1;
    if (std::any_of(head.begin(), head.end(), letter) && digit(w[prefix]) && suffix >= 1 &&
        suffix <= 4)
      return true;
  }
  return false;
}

// KH0/, DL/, W1/: a country or call-area prefix.
bool is_portable_prefix(std::string_view w) {
  return w.size() >= 1 && w.size() <= 4 && letters_or_digits(w) &&
         std::any_of(w.begin(), w.end(), letter);
}

bool is_portable_suffix(std::string_view w) {
  static const std::string_view kSuffixes[] = {"P", "M", "MM", "AM", "QRP", "A"};
  if (w.size() == 1 && digit(w[0])) return true;
  return std::find(std::begin(kSuffixes), std::end(kSuffixes), w) != std::end(kSuffixes) ||
         is_portable_prefix(w);
}

struct CallParts {
  bool ok = false;
  std::string_view core;
};

// Takes prefix/core/suffix with either side left out; the first part shaped like a full call is
// the core. "KH0/JA1ABC/P" gives "JA1ABC"; two suffixes or a fourth part fail. The core is a view
// into word and lives no longer than its text.
CallParts split_call(std::string_view word) {
  std::string_view parts[3];
  size_t count = 0;
  size_t start = 0;
  while (true) {
    const size_t slash = word.find('/', start);
    if (count == 3) return {};
    parts[count++] = word.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  for (size_t i = 0; i < count; ++i) {
    if (!is_core_call(parts[i])) continue;
    if (i > 1 || count - i > 2) return {};
    if (i == 1 && !is_portable_prefix(parts[0])) return {};
    if (i + 1 < count && !is_portable_suffix(parts[i + 1])) return {};
    return {true, parts[i]};
  }
  return {};
}

// "599", "5NN", and RST with a zone run on ("59925"); N is the cut 9.
bool is_rst(std::string_view w, std::string* rst, std::string* rest) {
  // *rst and *rest are written only on success. "5NN25" gives "599" and "25"; five characters need
  // a leading 5 and two digits at the end, so "12345" is not a report.
  if (w.size() != 3 && w.size() != 5) return false;
  auto nine = [](char c) { return c == 'N' ? '9' : c; };
  const char r = w[0], s = nine(w[1]), t = nine(w[2]);
  if (r < '1' || r > '5' || s < '1' || s > '9' || t < '1' || t > '9') return false;
  if (w.size() == 5 && (r != '5' || !digit(w[3]) || !digit(w[4]))) return false;
  *rst = {r, s, t};
  *rest = std::string(w.substr(3));
  return true;
}

bool is_terminator(std::string_view w) {
  static const std::unordered_set<std::string_view> kWords = {
      "K",   "KN",  "BK",   "TU",  "SK",   "AR",  "73",   "TNX", "TKS",
      "HW",  "HW?", "HOW",  "DE",  "CQ",   "QRZ", "QRZ?", "PSE", "GL",
      "BTU", "QSL", "QSL?", "AGN", "AGN?", "?",   "TEST", "CFM", "R"};
  return kWords.count(w) != 0;
}

bool is_filler(std::string_view w) {
  static const std::unordered_set<std::string_view> kWords = {
      "NR", "NO", "UR", "MY", "RST", "IS", "ES", "HR", "NAME", "OP", "QTH", "ZONE"};
  return kWords.count(w) != 0;
}

// One direction of the exchange.
struct Half {
  std::string rst;
  std::string exchange;
  bool undecided_exchange = false;
};

// Cuts a repeated exchange down to one copy. Neighbouring doubles go first ("25 25" is "25"), then
// the shortest period that fits the whole list is kept. The last copy may be incomplete: "TOKYO 25
// TOKYO" has period 2 and gives "TOKYO 25".
std::vector<std::string> collapse(std::vector<std::string> words) {
  words.erase(std::unique(words.begin(), words.end()), words.end());
  for (size_t period = 1; period < words.size(); ++period) {
    bool repeats = true;
    for (size_t k = period; k < words.size() && repeats; ++k)
      repeats = words[k] == words[k % period];
    if (repeats) {
      words.resize(period);
      break;
    }
  }
  return words;
}

}  // namespace

// What is known of one station from the first pair with him until close(). sent and rcvd stay
// empty until a half with an RST has been read.
struct QsoFinder::Candidate {
  std::string call;
  std::string station_call;
  std::optional<int64_t> first_tx;  // the time of the first transmission to him
  Where first_tx_where;             // and where it was
  bool addressed = false, heard = false, tx_undated = false;
  std::optional<int64_t> last;  // the latest block involving him
  std::optional<Half> sent, rcvd;
  Where sent_where, rcvd_where, heard_where;
};

// The first RST after a DE pair and the exchange after it, word by word
// until the next pair or the end of the block.
class QsoFinder::HalfReader {
 public:
  HalfReader(std::string call, bool sent) : call(std::move(call)), sent(sent) {}

  // True at the RST.
  bool take(const Word& word) {
    if (done_) return false;
    std::string rst, rest;
    if (!found_) {
      if (!is_rst(word.text, &half_.rst, &rest)) return false;
      found_ = true;
      if (!rest.empty()) exchange_.push_back(rest);
      return true;
    }
    // Compared with N read as 9, so "5NN" repeats "599". Another number shaped like a report, such
    // as a serial "123", goes on to the exchange.
    if (is_rst(word.text, &rst, &rest) && rst == half_.rst) {  // the report again
      if (!rest.empty()) exchange_.push_back(rest);
      return false;
    }
    if (is_terminator(word.text) || is_call_sign(word.text)) {
      done_ = true;
    } else if (!is_filler(word.text)) {
      exchange_.emplace_back(word.text);
      // Text that runs on this long is not an exchange; it need not be kept.
      if (exchange_.size() > kMostCollectedWords) done_ = overlong_ = true;
    }
    return false;
  }

  // Empties the reader, so it is called once. An exchange that is too long is left empty and
  // marked, but the report still counts.
  std::optional<Half> result() {
    if (!found_) return {};
    const std::vector<std::string> exchange = collapse(std::move(exchange_));
    if (overlong_ || exchange.size() > kMostExchangeWords) {
      half_.undecided_exchange = true;
    } else {
      for (const std::string& w : exchange)
        half_.exchange += (half_.exchange.empty() ? "" : " ") + w;
    }
    return std::move(half_);
  }

  const std::string call;
  const bool sent;  // the half we sent, else the half he sent

 private:
  bool found_ = false, done_ = false, overlong_ = false;
  Half half_;
  std::vector<std::string> exchange_;
};

QsoFinder::QsoFinder(FinderOptions options)
    : options_(std::move(options)), my_call_(options_.my_call) {}

QsoFinder::~QsoFinder() = default;

// Compares the cores, so "JA1ABC/P" is us when my_call_ is "JA1ABC". While our call is unknown
// nothing is ours.
bool QsoFinder::mine(std::string_view call) const {
  return !my_call_.empty() && base_call(call) == base_call(my_call_);
}

void QsoFinder::block(const BlockStart& start) {
  end_block();
  block_ = start;
  now_.reset();
  if (start.time) now_ = options_.zone.to_utc(*start.time);
  if (now_) {
    // Candidates silent for more than 600 seconds are over; at exactly 600 they stay. The calls
    // are collected first because close() erases from open_. A block without a time closes none.
    std::vector<std::string> stale;
    for (const auto& [call, c] : open_)
      if (c.last && *now_ - *c.last > kReplyWindowSeconds) stale.push_back(call);
    for (const std::string& call : stale) close(call);
  }
}

void QsoFinder::period_banner() {
  end_block();
  block_.reset();
}

void QsoFinder::line(const TextLine& line) {
  if (!block_) return;
  upper_.assign(line.text);
  for (char& c : upper_)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  line_ = &line;
  const std::string_view text = upper_;
  for (size_t at = 0; at < text.size();) {
    while (at < text.size() && !word_char(text[at])) ++at;
    size_t end = at;
    while (end < text.size() && word_char(text[end])) ++end;
    if (end == at) break;
    word(text.substr(at, end - at), line.number);
    at = end;
  }
  line_ = nullptr;
  // The words that may yet be a pair's or a half's, and their line, outlive it.
  if (count_ == 0 || words_[(count_ - 1) % 4].line != line.number) return;
  // The ring's words are views into upper_, which the next line overwrites. word() looks back two
  // words at most, so copying the last two is enough.
  for (size_t k = count_ >= 2 ? count_ - 2 : 0; k < count_; ++k) {
    Word& w = words_[k % 4];
    if (w.line != line.number) continue;
    w.own.assign(w.text);
    w.text = w.own;
  }
  if (half_ || words_[(count_ - 1) % 4].text == "DE") lines_[lines_taken_++ % 2] = line;
}

// Word k: words k-1 "DE" and k-2 make a pair with it; else word k-2 is
// neither a pair's call nor its DE, and belongs to the half being read.
void QsoFinder::word(std::string_view text, int line) {
  // Words reach the half two late, when it is certain they are not the start of a new pair. In
  // "JA1ABC DE 7K3XYZ 599 25 BK" the pair is complete at word 2, half_from_ becomes 3, and "599"
  // is taken when "BK" arrives as word 5.
  const size_t k = count_++;
  words_[k % 4].text = text;
  words_[k % 4].line = line;
  if (k < 2) return;
  const Word& before = words_[(k - 1) % 4];
  if (before.text == "DE") {
    // The old half ends before pair(), which may close its candidate or start a new half.
    end_half();
    const Where where = where_of(before.line);
    pair(words_[(k - 2) % 4].text, words_[k % 4].text, where);
    half_from_ = k + 1;
  } else if (half_ && k - 2 >= half_from_) {
    take_half(words_[(k - 2) % 4]);
  }
}

void QsoFinder::take_half(const Word& word) {
  if (half_->take(word)) half_where_ = where_of(word.line);
}

void QsoFinder::end_block() {
  if (!block_) return;
  // The two words held back by word() can no longer belong to a pair.
  for (size_t k = count_ >= 2 ? count_ - 2 : 0; half_ && k < count_; ++k)
    if (k >= half_from_) take_half(words_[k % 4]);
  end_half();
  // Counting afresh keeps a pair from reaching across two blocks.
  count_ = half_from_ = 0;
}

void QsoFinder::end_half() {
  if (!half_) return;
  std::unique_ptr<HalfReader> half = std::move(half_);
  std::optional<Half> result = half->result();
  if (!result) return;
  Candidate& c = open_.at(half->call);
  if (half->sent) {
    c.sent = std::move(result);
    c.sent_where = std::move(half_where_);
  } else {
    c.rcvd = std::move(result);
    c.rcvd_where = std::move(half_where_);
  }
}

QsoFinder::Where QsoFinder::where_of(int line) const {
  if (line_ && line_->number == line) return {block_->file, line, line_->text};
  for (const TextLine& kept : lines_)
    if (kept.number == line) return {block_->file, line, kept.text};
  return {block_->file, line, ""};
}

// Transmitted pairs count when the sender is us, received ones when another station calls us; the
// rest is ignored. With no call given, ours is learnt from the first transmitted pair with a call
// sign after its DE.
void QsoFinder::pair(std::string_view to, std::string_view from, const Where& where) {
  if (block_->kind == BlockKind::kTransmit) {
    if (my_call_.empty() && is_call_sign(from)) my_call_ = std::string(from);
    if (!mine(from)) return;
    if (!is_call_sign(to) || mine(to)) {
      // CQ, QRZ?, TU DE ...: whatever we were working is over.
      while (!open_.empty()) close(open_.begin()->first);
      return;
    }
    sent_to(to, from, where);
  } else if (mine(to) && is_call_sign(from) && !mine(from)) {
    heard_from(from, where);
  }
}

void QsoFinder::sent_to(std::string_view to, std::string_view from, const Where& where) {
  // Going on to another station ends the QSOs we had answered.
  std::vector<std::string> done;
  // Stations that called us but were not yet answered stay open, so several callers can be worked
  // in turn.
  for (const auto& [call, c] : open_)
    if (call != to && c.addressed) done.push_back(call);
  for (const std::string& call : done) close(call);
  Candidate& c = open_[std::string(to)];
  c.call = to;
  // The first transmission fixes the time and place of the QSO; later ones do not change them.
  if (!c.addressed) {
    c.addressed = true;
    c.station_call = from;
    c.first_tx = now_;
    c.tx_undated = !now_;
    c.first_tx_where = where;
  }
  if (now_) c.last = now_;
  if (!c.sent) half_ = std::make_unique<HalfReader>(std::string(to), true);
}

void QsoFinder::heard_from(std::string_view from, const Where& where) {
  Candidate& c = open_[std::string(from)];
  if (c.call.empty()) c.heard_where = where;
  c.call = from;
  c.heard = true;
  if (now_) c.last = now_;
  if (!c.rcvd) half_ = std::make_unique<HalfReader>(std::string(from), false);
}

void QsoFinder::undecided(const Where& where, std::string why) {
  found_.undecided.push_back({where.file, where.line, where.text, std::move(why)});
}

void QsoFinder::close(std::string call) {  // a copy: it may be the key being erased
  const auto it = open_.find(call);
  const Candidate c = std::move(it->second);
  open_.erase(it);
  if (std::optional<Qso> qso = qso_of(call, c, true)) found_.qsos.push_back(std::move(*qso));
}

// Only the first thing missing is given as the reason. An undecided exchange does not cost the
// QSO: it goes in with that exchange empty. With say false nothing is recorded, so open_qsos() can
// ask repeatedly.
std::optional<Qso> QsoFinder::qso_of(const std::string& call, const Candidate& c, bool say) {
  auto why_not = [&](const Where& where, std::string why) -> std::optional<Qso> {
    if (say) undecided(where, std::move(why));
    return {};
  };
  if (!c.addressed) return why_not(c.heard_where, call + " called but was never answered");
  if (!c.heard) return why_not(c.first_tx_where, "no reply from " + call);
  if (!c.sent) return why_not(c.first_tx_where, "no RST sent to " + call);
  if (!c.rcvd) return why_not(c.first_tx_where, "no RST received from " + call);
  if (c.tx_undated)
    return why_not(c.first_tx_where, "the time of the QSO with " + call + " is not known");
  if (say && c.sent->undecided_exchange)
    undecided(c.sent_where, "exchange sent to " + call + " not decided: left out");
  if (say && c.rcvd->undecided_exchange)
    undecided(c.rcvd_where, "exchange received from " + call + " not decided: left out");
  Qso qso;
  qso.call = c.call;
  qso.station_call = c.station_call;
  qso.utc = *c.first_tx;
  qso.rst_sent = c.sent->rst;
  qso.rst_rcvd = c.rcvd->rst;
  qso.exchange_sent = c.sent->exchange;
  qso.exchange_rcvd = c.rcvd->exchange;
  qso.file = c.first_tx_where.file;
  qso.line = c.first_tx_where.line;
  return qso;
}

// Complete QSOs whose candidates are still open; they stay open, so the same QSOs can come again
// through close().
std::vector<Qso> QsoFinder::open_qsos() {
  std::vector<Qso> qsos;
  for (const auto& [call, c] : open_)
    if (std::optional<Qso> qso = qso_of(call, c, false)) qsos.push_back(std::move(*qso));
  return qsos;
}

Found QsoFinder::finish() {
  end_block();
  block_.reset();
  while (!open_.empty()) close(open_.begin()->first);
  // Candidates may be closed in another order than they began, and the dupe marks below need order
  // of time.
  std::stable_sort(found_.qsos.begin(), found_.qsos.end(),
                   [](const Qso& a, const Qso& b) { return a.utc < b.utc; });
  std::unordered_set<std::string> seen;
  // Goes by the whole call, so "JA1ABC" and "JA1ABC/P" are no dupes of each other.
  for (Qso& qso : found_.qsos) qso.dupe = !seen.insert(qso.call).second;
  return std::move(found_);
}

namespace {

void feed(QsoFinder* finder, const Block& block) {
  finder->block(block);
  for (const TextLine& line : block.lines) finder->line(line);
}

}  // namespace

bool is_call_sign(std::string_view word) { return split_call(word).ok; }

std::string_view base_call(std::string_view call) {
  const CallParts parts = split_call(call);
  return parts.ok ? parts.core : call;
}

Found find_qsos(const std::vector<Block>& blocks, const FinderOptions& options) {
  FinderOptions given = options;
  // Calls received before our first transmission can be recognised only if our call is known, so
  // it is learnt from the transmit blocks first. The real pass starts with a fresh finder, without
  // the learner's candidates.
  if (given.my_call.empty()) {
    QsoFinder learner(options);
    for (size_t b = 0; b < blocks.size() && learner.my_call().empty(); ++b)
      if (blocks[b].kind == BlockKind::kTransmit) feed(&learner, blocks[b]);
    given.my_call = learner.my_call();
  }
  QsoFinder finder(given);
  for (const Block& block : blocks) feed(&finder, block);
  return finder.finish();
}

}  // namespace qsolog
