/*
 * Decides what the simulated stations say and when, with no signal handling of its own.
 * on_operator_done() reads the operator's text, moves the called station on by one stage and
 * stores a single pending reply; next_due() announces it and start() hands it out, or a new CQ
 * when no reply waits. Every random choice draws from random_, so the order of the draws is part
 * of what a seed reproduces.
 */
#include "tnc/band.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace tnc {
namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kSec = 1'000'000'000;

}  // namespace

std::vector<std::string> words_of(std::string_view text, bool question) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || (question && c == '?')) {
      word.push_back(c);
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      // A moved-from string has no specified content, so it is cleared before the next word is
      // built.
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Expects upper case, as words_of() gives it. "599" fails for want of a letter, "TNX" for want of
// a digit.
bool looks_like_call(std::string_view word) {
  if (word.size() < 3 || word.size() > 10) return false;
  bool letter = false, digit = false;
  for (char c : word) {
    if (c >= 'A' && c <= 'Z') {
      letter = true;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != '/') {
      return false;
    }
  }
  return letter && digit;
}

void Band::on_converse(int64_t now) {
  // Before the first converse mode the time is kNever, which also passes this test; a CQ 7 s away
  // is left alone.
  if (next_cq_at_ > now + 10 * kSec) next_cq_at_ = now + random_.between(2000, 8000) * kMs;
}

// A pending reply hides the CQ time even when the CQ would come first.
int64_t Band::next_due() const { return reply_pending_ ? reply_at_ : next_cq_at_; }

std::string Band::make_call() {
  static const char* const kPrefixes[] = {"JA", "JH", "JR", "JE", "7K"};
  const int prefix = static_cast<int>(random_.between(0, 4));
  std::string call = kPrefixes[prefix];
  const bool seven_k = prefix == 4;
  call.push_back(static_cast<char>('0' + (seven_k ? random_.between(1, 4) : random_.between(0, 9))));
  const int letters = seven_k ? 3 : static_cast<int>(random_.between(2, 3));
  for (int i = 0; i < letters; ++i) call.push_back(static_cast<char>('A' + random_.between(0, 25)));
  return call;
}

Band::Station* Band::known(std::string_view call) {
  for (size_t i = 0; i < station_count_; ++i)
    if (stations_[i].call == call) return &stations_[i];
  return nullptr;
}

Band::Station& Band::new_station(std::string_view mycall, Stage stage) {
  std::string call;
  do call = make_call();
  while (call == mycall || known(call));
  // The slots are used in a ring: the ninth station overwrites the first, which the band then no
  // longer knows. Pointers from known() are good only until their slot is reused.
  Station& station = stations_[station_next_];
  station_next_ = (station_next_ + 1) % stations_.size();
  station_count_ = std::min(station_count_ + 1, stations_.size());
  station = Station{std::move(call), stage, static_cast<int>(random_.between(1, 150))};
  return station;
}

void Band::on_operator_done(int64_t now, std::string_view text, std::string_view mycall) {
  const std::vector<std::string> words = words_of(text);
  std::string op(mycall);
  bool de = false, cq = false;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "CQ") cq = true;
    if (words[i] != "DE") continue;
    // Only the word after the first "DE" can replace MYCALL. In "JH1XYZ DE N0CALL K" it is N0CALL,
    // which the backward search below skips before it finds JH1XYZ.
    if (!de && i + 1 < words.size() && looks_like_call(words[i + 1])) op = words[i + 1];
    de = true;
  }
  // The station named most recently among those the band knows.
  Station* called = nullptr;
  if (de) {
    for (auto w = words.rbegin(); w != words.rend() && !called; ++w)
      if (*w != op) called = known(*w);
  }
  std::string reply;
  if (called) {
    const std::string& st = called->call;
    reply_call_ = st;
    if (called->stage == Stage::kCalledCq || called->stage == Stage::kAnsweredCq) {
      char serial[8];
      std::snprintf(serial, sizeof serial, "%03d", called->serial % 1000);
      reply = op + " DE " + st + "\rTNX UR 599 599 NR " + serial + " " + serial + "\r" + op +
              " DE " + st + " K\r";
      // The stage moves on when the reply is composed, not when it is sent.
      called->stage = Stage::kExchanged;
    } else if (called->stage == Stage::kExchanged) {
      reply = op + " DE " + st + "\rTNX QSO 73 GL\r" + op + " DE " + st + " SK\r";
      called->stage = Stage::kSigned;
    }
  } else if (cq) {
    const Station& st = new_station(mycall, Stage::kAnsweredCq);
    reply_call_ = st.call;
    reply = op + " DE " + st.call + " " + st.call + " K\r";
  }
  // A silent outcome, such as a call to a station that has signed, leaves an earlier pending reply
  // in place; a new reply would replace it.
  if (reply.empty()) return;
  reply_pending_ = true;
  reply_at_ = now + random_.between(2000, 5000) * kMs;
  reply_text_ = std::move(reply);
}

std::vector<Signal> Band::start(int64_t now, std::string_view mycall) {
  if (next_due() > now) return {};
  if (reply_pending_) {
    reply_pending_ = false;
    // The maximum only ever pushes the CQ later, and keeps kNever if converse mode was never
    // entered.
    next_cq_at_ = std::max(next_cq_at_, now + random_.between(30, 90) * kSec);
    return {Signal{reply_call_, std::move(reply_text_), now, snr_db_}};
  }
  const std::string& call = new_station(mycall, Stage::kCalledCq).call;
  const std::string line = "CQ CQ CQ DE " + call + " " + call + " " + call + "\r";
  std::string text = line;
  if (random_.between(0, 1)) text += line;
  text += "PSE K\r";
  next_cq_at_ = now + random_.between(30, 90) * kSec;
  return {Signal{call, std::move(text), now, snr_db_}};
}

}  // namespace tnc
