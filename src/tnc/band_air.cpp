/*
 * Simulates the band one character code at a time, without audio. advance() repeatedly takes the
 * earliest of three events, the end of our own code, the end of a station's code or a new
 * station's start, and moves clock_ to it. tx_slot() and band_slot() share one pattern: they first
 * deliver the code whose time has just ended, then fetch the next and set when it ends.
 */
#include "tnc/band_air.h"

#include <algorithm>
#include <cmath>

#include "tnc/band.h"

namespace tnc {
namespace {

constexpr size_t kTranscriptMax = 4096;  // what the band reads of one transmission
constexpr double kFadeDb = 40;           // how far a faded station drops

double snr_at(const Signal& signal, int64_t at) {
  return at >= signal.fade_at ? signal.snr_db - kFadeDb : signal.snr_db;
}

}  // namespace

// At -10 dB eb_n0 is about 4.6, a bit fails with about 0.051 and a character with about 0.31.
double character_error_rate(double snr_db) {
  // Non-coherent FSK's bit errors, 1/2 exp(-Eb/2N0), with Eb/N0 at 45.45
  // baud put where our decoder's curve lies; a character is 7 decisions.
  const double eb_n0 = std::pow(10, (snr_db + 16.6) / 10);
  const double bit = 0.5 * std::exp(-eb_n0 / 2);
  return 1 - std::pow(1 - bit, 7);
}

BandAir::BandAir(uint64_t seed) : BandAir(std::make_unique<Band>(seed), seed) {}

BandAir::BandAir(std::unique_ptr<Stations> stations, uint64_t seed)
    : stations_(std::move(stations)), noise_(seed ^ 0x6E6F697365ull) {}

void BandAir::configure(int64_t, const Settings& settings) {
  settings_ = settings;
  receiver_.set_unshift_on_space(settings.usos);
}

// One start bit, five data bits and 1.5 stop bits: about 165 ms at 45.45 baud. A code already
// under way keeps its end when the speed changes.
int64_t BandAir::slot_ns() const { return std::llround(7.5e9 / settings_.baud); }

int64_t BandAir::band_start_at() const {
  if (keyed_ || (!on_air_.empty() && !stations_->overlapping())) return kNever;
  const int64_t due = stations_->next_due();
  // A station held back while the air was busy starts at clock_, not at its due time in the past.
  return due == kNever ? kNever : std::max(due, clock_);
}

void BandAir::advance(int64_t now) {
  for (;;) {
    // In a tie our own transmitter goes first, then the band's signals in
    // the order they started.
    const int64_t tx = keyed_ ? tx_slot_at_ : kNever;
    auto rx = on_air_.end();
    for (auto s = on_air_.begin(); s != on_air_.end(); ++s)
      if (rx == on_air_.end() || s->slot_at < rx->slot_at) rx = s;
    const int64_t rx_at = rx == on_air_.end() ? kNever : rx->slot_at;
    const int64_t start = band_start_at();
    const int64_t t = std::min({tx, rx_at, start});
    if (t > now) break;
    clock_ = t;
    if (t == tx) {
      tx_slot(t);
    } else if (t == rx_at) {
      // The station's last code was delivered within this call, so it can be removed at once.
      if (!band_slot(*rx, t)) on_air_.erase(rx);
    } else {
      band_start(t);
    }
  }
  clock_ = std::max(clock_, now);
}

int64_t BandAir::next_event() const {
  int64_t next = std::min(keyed_ ? tx_slot_at_ : kNever, band_start_at());
  for (const OnAir& s : on_air_) next = std::min(next, s.slot_at);
  return next;
}

// --- our transmitter -------------------------------------------------------

void BandAir::key_on(int64_t at) {
  advance(at);
  start_transmitter(at);
}

void BandAir::start_transmitter(int64_t at) {
  keyed_ = true;
  tx_encoder_.start();
  tx_monitor_.reset();
  tx_code_ = -1;
  // The first slot falls due at once; with no code on the air yet it reports nothing and only
  // fetches.
  tx_slot_at_ = at;
  transcript_.clear();
}

void BandAir::abort(int64_t at) {
  advance(at);
  keyed_ = false;
  // The code in progress is dropped without a sent(), and the stations are not told of the
  // transmission.
  tx_code_ = -1;
  tx_slot_at_ = kNever;
}

void BandAir::tx_slot(int64_t at) {
  if (tx_code_ >= 0) {
    // A negative result is a code that prints nothing, such as a shift; it takes its slot but is
    // not reported.
    const int ch = tx_monitor_.decode(static_cast<uint8_t>(tx_code_));
    if (ch >= 0) {
      if (transcript_.size() < kTranscriptMax)
        transcript_.push_back(ch == '\r' || ch == '\n' ? ' ' : static_cast<char>(ch));
      client_->sent(tx_code_begin_, at, ch);
    }
    tx_code_ = -1;
  }
  uint8_t code;
  // One byte may need several codes, so the encoder is emptied before the client is asked again.
  // An idle code fills one slot, after which the client gets another chance.
  while (!tx_encoder_.next(&code)) {
    uint8_t byte = 0;
    const AirClient::Next next = client_->next_byte(at, &byte);
    if (next == AirClient::Next::kIdle) {
      code = tx_encoder_.idle();
      break;
    }
    if (next == AirClient::Next::kByte) {
      if (!tx_encoder_.feed(byte)) client_->not_carried();
      continue;
    }
    // The end: a station that heard us may answer.
    keyed_ = false;
    tx_slot_at_ = kNever;
    // The stations must read the transcript before start_transmitter() clears it. If another
    // transmission follows, the loop goes on and fetches its first code at this same moment.
    if (tuned()) stations_->on_operator_done(at, transcript_, settings_.mycall);
    if (!client_->transmitter_off(at)) return;
    start_transmitter(at);
  }
  tx_code_ = code;
  tx_code_begin_ = at;
  tx_slot_at_ = at + slot_ns();
}

// --- the band --------------------------------------------------------------

void BandAir::band_start(int64_t at) {
  for (Signal& signal : stations_->start(at, settings_.mycall)) {
    if (signal.text.empty()) continue;
    OnAir& s = on_air_.emplace_back();
    s.signal = std::move(signal);
    s.encoder.set_shift_after_space(true);
    s.encoder.start();
    s.slot_at = at;
  }
}

bool BandAir::loudest(const OnAir& signal, int64_t at) const {
  const double mine = snr_at(signal.signal, at);
  for (const OnAir& other : on_air_)
    if (&other != &signal && snr_at(other.signal, at) > mine) return false;
  return true;
}

bool BandAir::band_slot(OnAir& s, int64_t at) {
  if (s.code >= 0) {
    // Only what arrives while our own transmitter is off is heard.
    if (!keyed_ && tuned() && loudest(s, at) && at < s.signal.fade_at) {
      uint8_t code = static_cast<uint8_t>(s.code);
      const double cer = character_error_rate(snr_at(s.signal, at));
      // At 30 dB the rate underflows to zero, so no number is drawn and the text prints clean.
      if (cer > 0 && static_cast<double>(noise_.next() >> 11) * 0x1.0p-53 < cer)
        code = static_cast<uint8_t>((code + noise_.between(1, 31)) & 0x1F);
      const int ch = receiver_.decode(code);
      if (ch >= 0) client_->heard(s.code_begin, at, ch);
    }
    s.code = -1;
  }
  uint8_t code;
  while (!s.encoder.next(&code)) {
    // Reached only when the encoder has nothing left, so the text's last codes have had their
    // slots.
    if (s.pos == s.signal.text.size()) return false;
    s.encoder.feed(static_cast<uint8_t>(s.signal.text[s.pos++]));
  }
  s.code = code;
  s.code_begin = at;
  s.slot_at = at + slot_ns();
  return true;
}

}  // namespace tnc
