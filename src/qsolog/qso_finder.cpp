#include "qsolog/qso_finder.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_set>

namespace qsolog {

namespace {

constexpr int64_t kReplyWindowSeconds = 10 * 60;
constexpr size_t kMostExchangeWords = 3;

bool letter(char c) { return c >= 'A' && c <= 'Z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool letters_or_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return letter(c) || digit(c); });
}

// Prefix (1-3 characters with a letter), the call area digit, a suffix of
// up to four ending in a letter.
bool is_core_call(std::string_view w) {
  if (w.size() < 3 || w.size() > 10 || !letters_or_digits(w) || !letter(w.back())) return false;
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

struct Word {
  std::string text;
  size_t line;  // index into the block's lines
};

std::vector<Word> words_of(const Block& block) {
  std::vector<Word> words;
  for (size_t l = 0; l < block.lines.size(); ++l) {
    std::string word;
    for (char c : block.lines[l].text + " ") {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (letter(c) || digit(c) || c == '/' || c == '?') {
        word.push_back(c);
      } else if (!word.empty()) {
        words.push_back({std::move(word), l});
        word.clear();
      }
    }
  }
  return words;
}

// "599", "5NN", and RST with a zone run on ("59925"); N is the cut 9.
bool is_rst(std::string_view w, std::string* rst, std::string* rest) {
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
  size_t line = 0;  // where the RST was
};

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

// The first RST in words [from, to) and the exchange after it.
std::optional<Half> read_half(const std::vector<Word>& words, size_t from, size_t to) {
  Half half;
  std::string glued;
  size_t at = from;
  while (at < to && !is_rst(words[at].text, &half.rst, &glued)) ++at;
  if (at >= to) return {};  // also when the words end before they begin
  half.line = words[at].line;
  std::vector<std::string> exchange;
  if (!glued.empty()) exchange.push_back(glued);
  for (++at; at < to; ++at) {
    const std::string& w = words[at].text;
    std::string rst, rest;
    if (is_rst(w, &rst, &rest) && rst == half.rst) {  // the report again
      if (!rest.empty()) exchange.push_back(rest);
      continue;
    }
    if (is_terminator(w) || is_call_sign(w)) break;
    if (!is_filler(w)) exchange.push_back(w);
  }
  exchange = collapse(std::move(exchange));
  if (exchange.size() > kMostExchangeWords) {
    half.undecided_exchange = true;
  } else {
    for (const std::string& w : exchange) half.exchange += (half.exchange.empty() ? "" : " ") + w;
  }
  return half;
}

struct Where {
  const Block* block = nullptr;
  size_t line = 0;
};

struct Candidate {
  std::string call;
  std::string station_call;
  std::optional<int64_t> first_tx;  // the time of the first transmission to him
  Where first_tx_where;             // and where it was
  bool addressed = false, heard = false, tx_undated = false;
  std::optional<int64_t> last;  // the latest block involving him
  std::optional<Half> sent, rcvd;
  Where sent_where, rcvd_where, heard_where;
};

class Finder {
 public:
  explicit Finder(const FinderOptions& options) : options_(options), my_call_(options.my_call) {}

  Found run(const std::vector<Block>& blocks) {
    // Without a call given: the one after the first DE that we sent.
    for (size_t b = 0; b < blocks.size() && my_call_.empty(); ++b) {
      if (blocks[b].kind != BlockKind::kTransmit) continue;
      for (const Pair& pair : pairs_of(words_of(blocks[b])))
        if (my_call_.empty() && is_call_sign(pair.from)) my_call_ = pair.from;
    }
    for (const Block& block : blocks) take(block);
    while (!open_.empty()) close(open_.begin()->first);
    std::stable_sort(found_.qsos.begin(), found_.qsos.end(),
                     [](const Qso& a, const Qso& b) { return a.utc < b.utc; });
    std::unordered_set<std::string> seen;
    for (Qso& qso : found_.qsos) qso.dupe = !seen.insert(qso.call).second;
    return std::move(found_);
  }

 private:
  struct Pair {
    size_t de;  // index of "DE"
    std::string to, from;
  };

  bool mine(std::string_view call) const {
    return !my_call_.empty() && base_call(call) == base_call(my_call_);
  }

  static std::vector<Pair> pairs_of(const std::vector<Word>& words) {
    std::vector<Pair> pairs;
    for (size_t i = 1; i + 1 < words.size(); ++i)
      if (words[i].text == "DE") pairs.push_back({i, words[i - 1].text, words[i + 1].text});
    return pairs;
  }

  void take(const Block& block) {
    std::optional<int64_t> now;
    if (block.time) now = options_.zone.to_utc(*block.time);
    if (now) {
      std::vector<std::string> stale;
      for (const auto& [call, c] : open_)
        if (c.last && *now - *c.last > kReplyWindowSeconds) stale.push_back(call);
      for (const std::string& call : stale) close(call);
    }
    const std::vector<Word> words = words_of(block);
    const std::vector<Pair> pairs = pairs_of(words);
    for (size_t p = 0; p < pairs.size(); ++p) {
      const Pair& pair = pairs[p];
      // The words that belong to this call: up to the next pair's first call.
      const size_t end = p + 1 < pairs.size() ? pairs[p + 1].de - 1 : words.size();
      const Where where{&block, words[pair.de].line};
      if (block.kind == BlockKind::kTransmit) {
        if (!mine(pair.from)) continue;
        if (!is_call_sign(pair.to) || mine(pair.to)) {
          // CQ, QRZ?, TU DE ...: whatever we were working is over.
          while (!open_.empty()) close(open_.begin()->first);
          continue;
        }
        sent_to(pair, where, now, words, pair.de + 2, end);
      } else if (mine(pair.to) && is_call_sign(pair.from) && !mine(pair.from)) {
        heard_from(pair, where, now, words, pair.de + 2, end);
      }
    }
  }

  void sent_to(const Pair& pair, const Where& where, std::optional<int64_t> now,
               const std::vector<Word>& words, size_t from, size_t to) {
    // Going on to another station ends the QSOs we had answered.
    std::vector<std::string> done;
    for (const auto& [call, c] : open_)
      if (call != pair.to && c.addressed) done.push_back(call);
    for (const std::string& call : done) close(call);
    Candidate& c = open_[pair.to];
    c.call = pair.to;
    if (!c.addressed) {
      c.addressed = true;
      c.station_call = pair.from;
      c.first_tx = now;
      c.tx_undated = !now;
      c.first_tx_where = where;
    }
    if (now) c.last = now;
    if (!c.sent) {
      c.sent = read_half(words, from, to);
      if (c.sent) c.sent_where = {where.block, c.sent->line};
    }
  }

  void heard_from(const Pair& pair, const Where& where, std::optional<int64_t> now,
                  const std::vector<Word>& words, size_t from, size_t to) {
    Candidate& c = open_[pair.from];
    if (c.call.empty()) c.heard_where = where;
    c.call = pair.from;
    c.heard = true;
    if (now) c.last = now;
    if (!c.rcvd) {
      c.rcvd = read_half(words, from, to);
      if (c.rcvd) c.rcvd_where = {where.block, c.rcvd->line};
    }
  }

  void undecided(const Where& where, std::string why) {
    Undecided u;
    if (where.block) {
      u.file = where.block->file;
      if (where.line < where.block->lines.size()) {
        u.line = where.block->lines[where.line].number;
        u.text = where.block->lines[where.line].text;
      } else {
        u.line = where.block->banner_line;
      }
    }
    u.why = std::move(why);
    found_.undecided.push_back(std::move(u));
  }

  void close(std::string call) {  // a copy: it may be the key being erased
    const auto it = open_.find(call);
    const Candidate c = std::move(it->second);
    open_.erase(it);
    if (!c.addressed) {
      undecided(c.heard_where, call + " called but was never answered");
      return;
    }
    if (!c.heard) return undecided(c.first_tx_where, "no reply from " + call);
    if (!c.sent) return undecided(c.first_tx_where, "no RST sent to " + call);
    if (!c.rcvd) return undecided(c.first_tx_where, "no RST received from " + call);
    if (c.tx_undated)
      return undecided(c.first_tx_where, "the time of the QSO with " + call + " is not known");
    if (c.sent->undecided_exchange)
      undecided(c.sent_where, "exchange sent to " + call + " not decided: left out");
    if (c.rcvd->undecided_exchange)
      undecided(c.rcvd_where, "exchange received from " + call + " not decided: left out");
    Qso qso;
    qso.call = c.call;
    qso.station_call = c.station_call;
    qso.utc = *c.first_tx;
    qso.rst_sent = c.sent->rst;
    qso.rst_rcvd = c.rcvd->rst;
    qso.exchange_sent = c.sent->exchange;
    qso.exchange_rcvd = c.rcvd->exchange;
    qso.file = c.first_tx_where.block->file;
    qso.line = c.first_tx_where.block->lines[c.first_tx_where.line].number;
    found_.qsos.push_back(std::move(qso));
  }

  const FinderOptions& options_;
  std::string my_call_;
  std::map<std::string, Candidate> open_;
  Found found_;
};

}  // namespace

bool is_call_sign(std::string_view word) { return split_call(word).ok; }

std::string_view base_call(std::string_view call) {
  const CallParts parts = split_call(call);
  return parts.ok ? parts.core : call;
}

Found find_qsos(const std::vector<Block>& blocks, const FinderOptions& options) {
  return Finder(options).run(blocks);
}

}  // namespace qsolog
