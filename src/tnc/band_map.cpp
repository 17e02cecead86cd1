/*
 * Cuts each decoder channel's text into words and picks call signs by the words next to them.
 * heard() passes each finished word to take_word(), then sorts the entries by mark; gone() removes
 * the channel. An Entry and a Channel of one number are added and erased together, which heard()
 * relies on.
 */
#include "tnc/band_map.h"

#include <algorithm>

#include "qsolog/qso_finder.h"

namespace tnc {

namespace {

constexpr size_t kLongestWord = 16;  // longer is no call sign: not kept

bool is_report(std::string_view word) { return word == "599" || word == "5NN"; }
// A call sign's shape, as the log finder knows it: not a serial (L0001) nor a
// figure with a unit (12C).
bool is_call(std::string_view word) { return qsolog::is_call_sign(word); }

}  // namespace

BandMap::Entry* BandMap::find(int channel) {
  for (Entry& e : entries_)
    if (e.channel == channel) return &e;
  return nullptr;
}

// In "DE JA1ABC 599" the call is taken twice, after DE and again before the report, so call_at
// moves on.
void BandMap::take_word(Channel& c, Entry& e, int64_t now) {
  const std::string& word = c.word;
  std::string call;
  if ((c.last == "DE" || c.last == "CQ") && is_call(word)) call = word;
  // "JA1ABC 599": the report names the station before it.
  if (is_report(word) && is_call(c.last)) call = c.last;
  if (!call.empty()) {
    e.call = call;
    e.call_at = now;
  }
  c.last = word;
  c.word.clear();
}

void BandMap::heard(int channel, double mark_hz, double quality, std::string_view text, int64_t now) {
  Entry* e = find(channel);
  if (!e) {
    entries_.push_back({channel, mark_hz, quality, {}, 0});
    channels_.push_back({channel, {}, {}});
    e = &entries_.back();
  }
  e->mark_hz = mark_hz;
  e->quality = quality;
  Channel& c = *std::find_if(channels_.begin(), channels_.end(), [channel](const Channel& x) { return x.channel == channel; });
  for (char ch : text) {
    if (ch == ' ' || ch == '\r' || ch == '\n') {
      // A word is judged when the space or line end after it comes, so one split between two
      // blocks is joined in c.word.
      if (!c.word.empty()) take_word(c, *e, now);
    } else if (c.word.size() < kLongestWord) {
      c.word += ch;
    }
  }
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.mark_hz < b.mark_hz; });
}

void BandMap::gone(int channel) {
  std::erase_if(entries_, [channel](const Entry& e) { return e.channel == channel; });
  std::erase_if(channels_, [channel](const Channel& c) { return c.channel == channel; });
}

const BandMap::Entry* BandMap::next(double hz, int direction) const {
  if (entries_.empty()) return nullptr;
  // The 1 Hz margin passes over the entry at `hz` itself. With marks at 1000 and 1500, going up
  // from 1500 wraps to 1000.
  if (direction > 0) {
    for (const Entry& e : entries_)
      if (e.mark_hz > hz + 1) return &e;
    return &entries_.front();
  }
  for (auto e = entries_.rbegin(); e != entries_.rend(); ++e)
    if (e->mark_hz < hz - 1) return &*e;
  return &entries_.back();
}

void BandMap::fill(host::TuningView* view) const {
  view->signals.clear();
  for (const Entry& e : entries_) view->signals.push_back({e.mark_hz, e.quality, e.call, false});
}

}  // namespace tnc
