/*
 * Plays the other stations of a contest: it reads what the operator sent, decides who answers and
 * queues the answers as timed text. on_converse() starts the clock, on_operator_done() moves
 * callers between waiting, calling and working and queues their lines through send(), and start()
 * hands out the lines that are due. A finished contact goes to log_qso(). Time moves only through
 * the `now` passed in, with catch_up() adding the callers that came since. The choices come from
 * the seeded random_, so a changed order of draws changes the run. parse_sim_options() reads the
 * settings from text.
 */
#include "tnc/contest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tnc/band.h"

namespace tnc {
namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kSec = 1'000'000'000;
constexpr size_t kMostWaiting = 40;
constexpr size_t kPileUp = 5;

const char* const kPrefixes[] = {"JA", "JE", "JF", "JG", "JH", "JI", "JJ", "JK", "JL", "JM",
                                 "JN", "JO", "JP", "JQ", "JR", "JS", "7K", "7L", "7M", "7N"};
const char* const kWords[] = {"TOKYO",    "OSAKA",   "KYOTO",     "AICHI",    "HOKKAIDO",
                              "FUKUOKA",  "HYOGO",   "CHIBA",     "SAITAMA",  "KANAGAWA",
                              "NAGANO",   "NIIGATA", "MIYAGI",    "HIROSHIMA", "OKAYAMA",
                              "KUMAMOTO", "OKINAWA", "GIFU",      "SHIZUOKA", "NARA"};

bool is_cq(std::string_view w) { return w == "CQ" || w == "TEST" || w == "QRZ" || w == "QRZ?"; }
bool asks_again(std::string_view w) {
  return w == "AGN" || w == "AGN?" || w == "?" || w == "??" || w == "NR?" || w == "RPT";
}
// N stands for 9, so "5NN" passes. So does a serial such as "123": a match alone does not make a
// word a report.
bool is_rst(std::string_view w) {
  return w.size() == 3 && w[0] >= '1' && w[0] <= '5' && (w[1] == 'N' || (w[1] >= '1' && w[1] <= '9')) &&
         (w[2] == 'N' || (w[2] >= '1' && w[2] <= '9'));
}
bool keyword(std::string_view w) {
  static const std::string_view kKeys[] = {"DE", "K", "KN", "BK", "TU", "R", "UR", "NR",
                                           "5NN", "599", "73", "GL", "TNX", "QSL", "SK", "PSE"};
  return is_cq(w) || asks_again(w) || std::find(std::begin(kKeys), std::end(kKeys), w) != std::end(kKeys);
}

// How many characters of two calls of one length differ (3: more, or
// the lengths differ): a call sent with a character or two wrong.
int differing(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return 3;
  int n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return std::min(n, 3);
}

std::string json_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned char>(c));
      out += code;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

ContestBand::ContestBand(const ContestSettings& settings, uint64_t seed, Truth truth)
    : settings_(settings), random_(seed), truth_(std::move(truth)) {}

int64_t ContestBand::ends_at() const {
  return begun_at_ == host::kNever || settings_.minutes <= 0 ? host::kNever
                                                             : begun_at_ + settings_.minutes * 60 * kSec;
}

void ContestBand::on_converse(int64_t now) {
  // Only the first call starts the contest; later ones leave the clock and the callers as they
  // are.
  if (begun_at_ != host::kNever) return;
  begun_at_ = now;
  quiet_since_ = now;
  next_arrival_ = now;
  next_run_cq_ = now + random_.between(60, 180) * kSec;
  catch_up(now);
}

int64_t ContestBand::reply_delay() { return random_.between(800, 2500) * kMs; }

std::string ContestBand::make_call() {
  const int prefix = static_cast<int>(random_.between(0, std::size(kPrefixes) - 1));
  std::string call = kPrefixes[prefix];
  const bool seven = call[0] == '7';
  call.push_back(static_cast<char>('0' + (seven ? random_.between(1, 4) : random_.between(0, 9))));
  const int letters = seven ? 3 : static_cast<int>(random_.between(2, 3));
  for (int i = 0; i < letters; ++i) call.push_back(static_cast<char>('A' + random_.between(0, 25)));
  return call;
}

// Looks at the operator's last call, the present and returning callers and those in gone_, so that
// a call sign picks out one caller in on_operator_done().
bool ContestBand::taken(std::string_view call) const {
  if (call == last_op_) return true;
  for (const Caller& c : callers_)
    if (c.call == call) return true;
  for (const Return& r : returning_)
    if (r.caller.call == call) return true;
  return std::find(gone_.begin(), gone_.end(), call) != gone_.end();
}

ContestBand::Caller ContestBand::make_caller() {
  Caller c;
  do c.call = make_call();
  while (taken(c.call));
  char serial[8];
  std::snprintf(serial, sizeof serial, "%03d", static_cast<int>(random_.between(1, 400)));
  c.exchange = settings_.exchange == ContestSettings::Exchange::kWord
                   ? kWords[random_.between(0, std::size(kWords) - 1)]
                   : serial;
  c.snr_db = settings_.snr_low_db +
             (settings_.snr_high_db - settings_.snr_low_db) * static_cast<double>(random_.between(0, 1000)) / 1000;
  // Most tune by hand to within 60 Hz of us; a few are further off.
  c.offset_hz = random_.between(0, 9) < 8 ? static_cast<double>(random_.between(-60, 60))
                                          : static_cast<double>(random_.between(61, 150)) *
                                                (random_.between(0, 1) ? 1 : -1);
  c.twice = random_.between(0, 2) != 0;
  // Counted down at each CQ while he is calling: with 2 he answers two CQs and leaves at the
  // third.
  c.patience = static_cast<int>(random_.between(2, 4));
  return c;
}

void ContestBand::catch_up(int64_t now) {
  const int64_t end = ends_at();
  // Arrivals stop at the contest's end. A rate of zero skips the loop and with it the division
  // below.
  while (settings_.callers_per_minute > 0 && next_arrival_ <= now && next_arrival_ < end) {
    // With the queue full the caller is lost, but the next arrival is still drawn, or the loop
    // would not end.
    if (callers_.size() < kMostWaiting) callers_.push_back(make_caller());
    // Exponential gaps: a Poisson stream of callers.
    const double u = (static_cast<double>(random_.between(1, 1'000'000))) / 1'000'001;
    // u lies strictly between 0 and 1, so the logarithm is finite and the gap positive. At 2
    // callers a minute the mean gap is 30 s, and u = 0.5 gives about 20.8 s.
    next_arrival_ += static_cast<int64_t>(-std::log(u) * 60e9 / settings_.callers_per_minute);
  }
  for (auto r = returning_.begin(); r != returning_.end();) {
    if (r->at > now) {
      ++r;
      continue;
    }
    // Returning callers join even when kMostWaiting is reached.
    callers_.push_back(std::move(r->caller));
    r = returning_.erase(r);
  }
}

// Queues a copy of the caller's call, strength and fade, so the line does not depend on his
// staying in callers_.
void ContestBand::send(int64_t at, const Caller& caller, std::string text) {
  Signal s{caller.call, std::move(text), at, caller.snr_db, caller.offset_hz, caller.fade_at};
  // pending_ stays sorted by time, as next_due() and start() need; lines of the same time keep the
  // order in which they were queued.
  const auto place = std::upper_bound(pending_.begin(), pending_.end(), s,
                                      [](const Signal& a, const Signal& b) { return a.at < b.at; });
  pending_.insert(place, std::move(s));
}

void ContestBand::send_call(int64_t at, const Caller& caller) {
  send(at, caller, "DE " + caller.call + (caller.twice ? " " + caller.call : "") + "\r");
}

// With `alone`, the answer to "NR?", just the exchange goes, twice, such as "007 007"; otherwise
// both calls and the report go with it.
void ContestBand::send_exchange(int64_t at, const Caller& caller, std::string_view op, bool alone) {
  const std::string& x = caller.exchange;
  if (alone) return send(at, caller, x + " " + x + "\r");
  send(at, caller, std::string(op) + " DE " + caller.call + " 599 " + x + " " + x + " K\r");
}

// Erasing shifts the indices and references into callers_, so the calling code must not use its
// own afterwards; `c` is moved out first to outlive it.
void ContestBand::log_qso(int64_t at, size_t index, std::string_view op) {
  Caller c = std::move(callers_[index]);
  callers_.erase(callers_.begin() + static_cast<std::ptrdiff_t>(index));
  if (truth_)
    truth_(at, "\"kind\":\"log\",\"call\":" + json_text(c.call) + ",\"worked\":" + json_text(op) +
                   ",\"rst_sent\":\"599\",\"exch_sent\":" + json_text(c.exchange) +
                   ",\"rst_rcvd\":" + json_text(c.rst_rcvd) + ",\"exch_rcvd\":" + json_text(c.exch_rcvd));
  if (c.run) {
    send(at + reply_delay(), c, "TU DE " + c.call + " TEST\r");
    return;
  }
  gone_.push_back(c.call);
  // One in ten calls again later, not knowing he is in the log.
  if (random_.between(0, 9) == 0) {
    // He comes back after 3 to 15 minutes with the same call and exchange, but the state of the
    // contact is cleared, so it has to be made again from the start.
    c.stage = Stage::kWaiting;
    c.sent_exchange = c.got_ours = false;
    c.fade_at = host::kNever;
    c.exch_rcvd.clear();
    c.rst_rcvd.clear();
    returning_.push_back({at + random_.between(180, 900) * kSec, std::move(c)});
  }
}

void ContestBand::drop_faded(int64_t now) {
  for (auto c = callers_.begin(); c != callers_.end();) {
    if (c->fade_at > now) {
      ++c;
      continue;
    }
    if (truth_) truth_(c->fade_at, "\"kind\":\"faded\",\"call\":" + json_text(c->call));
    gone_.push_back(c->call);
    c = callers_.erase(c);
  }
}

// Tries the readings of the transmission in turn: a caller named in full, the station being
// worked, a piece of a call, a call close to one, anything else said to a pile-up, and last a CQ.
// A reading that fits returns, except that logging the worked station or putting it back goes on.
// So "TU CQ TEST" first logs him and then brings new callers. With nobody calling and no CQ there
// is no answer.
void ContestBand::on_operator_done(int64_t now, std::string_view text, std::string_view mycall) {
  catch_up(now);
  drop_faded(now);
  quiet_since_ = now;
  const std::vector<std::string> words = words_of(text, true);
  // The first call sent after DE counts as the operator's; mycall serves only when there is none.
  std::string op(mycall);
  for (size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i] == "DE" && looks_like_call(words[i + 1])) {
      op = words[i + 1];
      break;
    }
  last_op_ = op;
  bool cq = false, again = false, number_only = false;
  for (const std::string& w : words) {
    cq = cq || is_cq(w);
    again = again || asks_again(w);
    number_only = number_only || w == "NR?";
  }
  auto present = [](const Caller& c) { return c.stage != Stage::kWaiting; };
  // Nobody is erased here: `keep` and the indices stay good.  A run
  // station put back goes at our next CQ.
  auto back_to_waiting = [&](const Caller* keep) {
    for (Caller& c : callers_)
      if (&c != keep && c.stage == Stage::kCalling) c.stage = Stage::kWaiting;
  };

  // The caller named last, by his full call.
  size_t named = callers_.size();
  size_t named_at = 0;
  // Searches backwards, so of two callers named the later one is worked. named_at is kept apart
  // because the loop test lowers w once more before the loop ends.
  for (size_t w = words.size(); w-- > 0 && named == callers_.size();)
    for (size_t i = 0; i < callers_.size(); ++i)
      if (present(callers_[i]) && words[w] == callers_[i].call && words[w] != op) {
        named = i;
        named_at = w;
        break;
      }
  if (named < callers_.size()) {
    back_to_waiting(&callers_[named]);
    // Other calls being worked end too: we went on to this one.
    for (size_t i = 0; i < callers_.size(); ++i)
      if (i != named && callers_[i].stage == Stage::kWorking) callers_[i].stage = Stage::kWaiting;
    Caller& c = callers_[named];
    // Our report and exchange after his call.
    for (size_t w = named_at + 1; w < words.size(); ++w) {
      if (!is_rst(words[w])) continue;
      // The word after it is the exchange, even a serial that looks like a
      // report ("123"); the report sent twice is passed over.
      for (size_t x = w + 1; x < words.size(); ++x) {
        // In "JA1ABC 599 599 001 K" the second 599 is passed over and 001 is taken; in "JA1ABC 599
        // K" the search ends at K and got_ours stays as it was.
        if (words[x] == "NR" || (words[x] == words[w] && x == w + 1)) continue;
        if (keyword(words[x]) || looks_like_call(words[x])) break;
        c.rst_rcvd = words[w];
        c.rst_rcvd[1] = c.rst_rcvd[1] == 'N' ? '9' : c.rst_rcvd[1];
        c.rst_rcvd[2] = c.rst_rcvd[2] == 'N' ? '9' : c.rst_rcvd[2];
        c.exch_rcvd = words[x];
        c.got_ours = true;
        break;
      }
      break;
    }
    // Read before it is set below: a caller who has not sent yet sends his exchange first, even if
    // he already has ours. After "JA1ABC 599 001" he sends; "JA1ABC TU" then finds had_sent and
    // got_ours set and logs him.
    const bool had_sent = c.sent_exchange;
    c.stage = Stage::kWorking;
    c.sent_exchange = true;
    if (had_sent && again) return send_exchange(now + reply_delay(), c, op, number_only);
    if (had_sent && c.got_ours) return log_qso(now, named, op);
    return send_exchange(now + reply_delay(), c, op, false);
  }

  // The station we work, not named this time.
  for (size_t i = 0; i < callers_.size(); ++i) {
    Caller& c = callers_[i];
    if (c.stage != Stage::kWorking) continue;
    // A request to repeat ends here, so a CQ in the same transmission is not acted on.
    if (again) return send_exchange(now + reply_delay(), c, op, number_only);
    if (c.sent_exchange && c.got_ours) {
      log_qso(now, i, op);
    } else {
      c.stage = Stage::kWaiting;
    }
    break;
  }

  // Collected only now, since log_qso() above may have shifted the indices.
  std::vector<size_t> calling;
  for (size_t i = 0; i < callers_.size(); ++i)
    if (callers_[i].stage == Stage::kCalling) calling.push_back(i);
  int64_t at = now;
  // `at` runs on from one caller to the next, so each starts 0.2 to 1.2 s after the one before and
  // their calls can overlap.
  auto call_again = [&](size_t i) {
    at += random_.between(200, 1200) * kMs;
    send_call(at, callers_[i]);
  };

  if (!calling.empty() && !cq) {
    // A piece of a call: those whose call holds it.
    for (const std::string& word : words) {
      // A question mark is no part of a call: "1AB?" becomes "1AB" and finds JA1ABC, while a lone
      // "?" becomes empty and is skipped.
      std::string piece = word;
      while (!piece.empty() && piece.back() == '?') piece.pop_back();
      if (piece.size() < 2 || keyword(word) || piece == op) continue;
      std::vector<size_t> matching;
      for (size_t i : calling)
        if (callers_[i].call.find(piece) != std::string::npos && callers_[i].call != piece) matching.push_back(i);
      // The first word that fits somebody decides. Callers it does not fit stay silent but keep
      // their stage.
      if (matching.empty()) continue;
      at += random_.between(300, 1000) * kMs;
      for (size_t i : matching) call_again(i);
      return;
    }
    // A wrong call close to one of theirs.
    for (const std::string& word : words) {
      if (!looks_like_call(word) || word == op) continue;
      for (size_t i : calling) {
        Caller& c = callers_[i];
        if (differing(word, c.call) > 2) continue;
        back_to_waiting(&c);
        // One time in two he sends his call twice to correct it and stays kCalling, still to be
        // named in full.
        if (random_.between(0, 1)) {
          send(now + reply_delay(), c, "DE " + c.call + " " + c.call + "\r");
        } else {
          // He takes it for his: our exchange is his, and he sends his.
          c.stage = Stage::kWorking;
          c.sent_exchange = true;
          for (size_t w = 0; w + 1 < words.size(); ++w)
            if (is_rst(words[w]) && !keyword(words[w + 1]) && !looks_like_call(words[w + 1])) {
              c.rst_rcvd = "599";
              c.exch_rcvd = words[w + 1];
              c.got_ours = true;
              break;
            }
          send_exchange(now + reply_delay(), c, op, false);
        }
        return;
      }
    }
    // Anything else to a pile-up: they all call again.
    at += random_.between(300, 1000) * kMs;
    for (size_t i : calling) call_again(i);
    return;
  }
  if (!cq) return;

  // A CQ: those still calling and as many waiting as come, up to five.
  // A run station that called CQ has gone elsewhere, and so has a caller
  // out of patience.
  for (auto c = callers_.begin(); c != callers_.end();)
    c = c->run || (c->stage == Stage::kCalling && --c->patience <= 0) ? callers_.erase(c) : c + 1;
  // The erasing above has shifted the indices, so both lists are made anew.
  std::vector<size_t> waiting;
  calling.clear();
  for (size_t i = 0; i < callers_.size(); ++i)
    (callers_[i].stage == Stage::kCalling ? calling : waiting).push_back(i);
  size_t room = kPileUp > calling.size() ? kPileUp - calling.size() : 0;
  if (!waiting.empty() && room > 0) {
    const size_t come = static_cast<size_t>(random_.between(1, static_cast<int64_t>(std::min(room, waiting.size()))));
    for (size_t k = 0; k < come; ++k) {
      // A partial shuffle: the places before k are taken, so nobody is picked twice. With three
      // waiting, the first pick is from 0 to 2 and the second from 1 to 2.
      const size_t pick = static_cast<size_t>(random_.between(k, waiting.size() - 1));
      std::swap(waiting[k], waiting[pick]);
      Caller& c = callers_[waiting[k]];
      c.stage = Stage::kCalling;
      // One in six gets a fade time, 2 to 30 s from now; one already set is kept through later
      // CQs.
      if (settings_.fading && c.fade_at == host::kNever && random_.between(0, 5) == 0)
        c.fade_at = now + random_.between(2000, 30000) * kMs;
      calling.push_back(waiting[k]);
    }
  }
  at += random_.between(100, 700) * kMs;
  for (size_t i : calling) call_again(i);
}

// When start() next has something to do. Arrivals and returning callers set no time of their own,
// since catch_up() takes them in at the next call.
int64_t ContestBand::next_due() const {
  if (!pending_.empty()) return pending_.front().at;
  if (next_run_cq_ == host::kNever) return host::kNever;
  if (next_run_cq_ >= ends_at()) return ends_at();  // to mark the end
  // A run station waits for 10 s of quiet: due at 105 s, with quiet since 100 s, it calls at 110
  // s.
  return std::max(next_run_cq_, quiet_since_ + 10 * kSec);
}

std::vector<Signal> ContestBand::start(int64_t now, std::string_view mycall) {
  std::vector<Signal> due;
  if (begun_at_ == host::kNever) return due;
  catch_up(now);
  drop_faded(now);
  // Setting next_run_cq_ to kNever makes this happen once and also stops the run stations; queued
  // answers still go out.
  if (ends_at() != host::kNever && now >= ends_at() && next_run_cq_ != host::kNever) {
    next_run_cq_ = host::kNever;
    if (truth_) truth_(ends_at(), "\"kind\":\"end\"");
  }
  // A station that has faded sends nothing more.
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                [now](const Signal& s) { return s.at <= now && s.fade_at <= s.at; }),
                 pending_.end());
  size_t n = 0;
  while (n < pending_.size() && pending_[n].at <= now) ++n;
  if (n == 0 && next_run_cq_ != host::kNever && now >= std::max(next_run_cq_, quiet_since_ + 10 * kSec)) {
    // Set before make_caller(), whose taken() then refuses the operator's own call.
    last_op_ = std::string(mycall);
    Caller c = make_caller();
    c.run = true;
    c.stage = Stage::kCalling;
    const std::string line = "CQ TEST DE " + c.call + " " + c.call + " TEST\r";
    send(now, c, line);
    callers_.push_back(std::move(c));
    next_run_cq_ = now + random_.between(60, 180) * kSec;
    // n was 0, so everything else queued is later than `now` and this line has gone in at the
    // front.
    n = 1;
  }
  for (size_t i = 0; i < n; ++i) {
    if (truth_)
      truth_(pending_[i].at, "\"kind\":\"sent\",\"call\":" + json_text(pending_[i].call) +
                                 ",\"text\":" + json_text(pending_[i].text) + ",\"snr_db\":" +
                                 std::to_string(std::lround(pending_[i].snr_db)) + ",\"offset_hz\":" +
                                 std::to_string(std::lround(pending_[i].offset_hz)));
    due.push_back(std::move(pending_[i]));
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
  if (!due.empty()) quiet_since_ = now;
  return due;
}

}  // namespace tnc

namespace tnc {
namespace {

// The copy gives strtod() its closing zero. The whole text must be used up: "6" passes, while
// "6dB", "inf" and an empty text do not.
bool parse_number(std::string_view text, double* value) {
  const std::string s(text);
  char* end = nullptr;
  *value = std::strtod(s.c_str(), &end);
  return !s.empty() && *end == 0 && std::isfinite(*value);
}

}  // namespace

// Reads "key" and "key=value" items from left to right into *o, so a later item overrides an
// earlier one. On failure *error is set, and the items before the bad one have already taken
// effect.
bool parse_sim_options(std::string_view text, SimOptions* o, std::string* error) {
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const size_t eq = item.find('=');
    const std::string_view key = item.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
    // Tells "audio" from "audio=", which matches no key and is refused.
    const bool has_value = eq != std::string_view::npos;
    auto bad = [&](const char* want) {
      *error = "bad simulator setting \"" + std::string(item) + "\" (" + want + ")";
      return false;
    };
    ContestSettings& c = o->contest_settings;
    double number = 0;
    if (key == "audio" && !has_value) {
      o->audio = true;
    } else if (key == "text" && !has_value) {
      o->audio = false;
    } else if (key == "contest" && !has_value) {
      o->contest = true;
    } else if (key == "snr") {
      const size_t dots = value.find("..");
      double low = 0, high = 0;
      if (dots == std::string_view::npos ? !parse_number(value, &low)
                                         : !parse_number(value.substr(0, dots), &low) ||
                                               !parse_number(value.substr(dots + 2), &high))
        return bad("snr=DB or snr=LOW..HIGH, in dB");
      if (dots == std::string_view::npos) high = low;
      if (low > high || low < -30 || high > 60) return bad("S/N from -30 to 60 dB, low first");
      c.snr_low_db = low;
      c.snr_high_db = high;
      o->snr_given = true;
    } else if (key == "fading") {
      if (value != "on" && value != "off") return bad("fading=on or fading=off");
      c.fading = value == "on";
    } else if (key == "neighbour") {
      if (value != "on" && value != "off") return bad("neighbour=on or neighbour=off");
      o->neighbour = value == "on";
    } else if (key == "rate") {
      if (!parse_number(value, &number) || number < 0 || number > 60) return bad("callers a minute, 0 to 60");
      c.callers_per_minute = number;
    } else if (key == "exchange") {
      if (value != "serial" && value != "word") return bad("exchange=serial or exchange=word");
      c.exchange = value == "word" ? ContestSettings::Exchange::kWord : ContestSettings::Exchange::kSerial;
    } else if (key == "minutes") {
      if (!parse_number(value, &number) || number < 0 || number > 1440 || number != std::floor(number))
        return bad("whole minutes, 0 to 1440");
      c.minutes = static_cast<int>(number);
    } else if (key == "seed") {
      const std::string s(value);
      char* end = nullptr;
      // Base 0 reads the C forms: "0x10" is 16 and "010" is 8.
      o->seed = std::strtoull(s.c_str(), &end, 0);
      // strtoull() itself accepts a minus sign and wraps the value round, so "-1" is refused here.
      if (s.empty() || *end != 0 || s[0] == '-') return bad("a whole number");
      o->seeded = true;
    } else {
      *error = "unknown simulator setting \"" + std::string(item) +
               "\" (audio, contest, snr=, fading=, neighbour=, rate=, exchange=, minutes=, seed=)";
      return false;
    }
  }
  return true;
}

}  // namespace tnc
