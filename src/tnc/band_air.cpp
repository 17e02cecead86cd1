#include "tnc/band_air.h"

#include <algorithm>
#include <cmath>

namespace tnc {
namespace {

constexpr size_t kTranscriptMax = 4096;  // what the band reads of one transmission

}  // namespace

void BandAir::configure(int64_t, const Settings& settings) {
  settings_ = settings;
  receiver_.set_unshift_on_space(settings.usos);
  band_encoder_.set_shift_after_space(true);
}

int64_t BandAir::slot_ns() const { return std::llround(7.5e9 / settings_.baud); }

int64_t BandAir::band_start_at() const {
  if (band_on_ || keyed_) return kNever;
  const int64_t due = band_.next_due();
  return due == kNever ? kNever : std::max(due, clock_);
}

void BandAir::advance(int64_t now) {
  for (;;) {
    // In a tie our own transmitter goes first, then the band's signal.
    const int64_t tx = keyed_ ? tx_slot_at_ : kNever;
    const int64_t rx = band_on_ ? band_slot_at_ : kNever;
    const int64_t start = band_start_at();
    const int64_t t = std::min({tx, rx, start});
    if (t > now) break;
    clock_ = t;
    if (t == tx) {
      tx_slot(t);
    } else if (t == rx) {
      band_slot(t);
    } else {
      band_start(t);
    }
  }
  clock_ = std::max(clock_, now);
}

int64_t BandAir::next_event() const {
  return std::min({keyed_ ? tx_slot_at_ : kNever, band_on_ ? band_slot_at_ : kNever,
                   band_start_at()});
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
  tx_slot_at_ = at;
  transcript_.clear();
}

void BandAir::abort(int64_t at) {
  advance(at);
  keyed_ = false;
  tx_code_ = -1;
  tx_slot_at_ = kNever;
}

void BandAir::tx_slot(int64_t at) {
  if (tx_code_ >= 0) {
    const int ch = tx_monitor_.decode(static_cast<uint8_t>(tx_code_));
    if (ch >= 0) {
      if (transcript_.size() < kTranscriptMax)
        transcript_.push_back(ch == '\r' || ch == '\n' ? ' ' : static_cast<char>(ch));
      client_->sent(tx_code_begin_, at, ch);
    }
    tx_code_ = -1;
  }
  uint8_t code;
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
    if (tuned()) band_.on_operator_done(at, transcript_, settings_.mycall);
    if (!client_->transmitter_off(at)) return;
    start_transmitter(at);
  }
  tx_code_ = code;
  tx_code_begin_ = at;
  tx_slot_at_ = at + slot_ns();
}

// --- the band --------------------------------------------------------------

void BandAir::band_start(int64_t at) {
  band_text_ = band_.start(at, settings_.mycall);
  if (band_text_.empty()) return;
  band_on_ = true;
  band_pos_ = 0;
  band_encoder_.start();
  band_code_ = -1;
  band_slot_at_ = at;
}

void BandAir::band_slot(int64_t at) {
  if (band_code_ >= 0) {
    // Only what arrives while our own transmitter is off is heard.
    if (!keyed_ && tuned()) {
      const int ch = receiver_.decode(static_cast<uint8_t>(band_code_));
      if (ch >= 0) client_->heard(band_code_begin_, at, ch);
    }
    band_code_ = -1;
  }
  uint8_t code;
  while (!band_encoder_.next(&code)) {
    if (band_pos_ == band_text_.size()) {
      band_on_ = false;
      band_slot_at_ = kNever;
      return;
    }
    band_encoder_.feed(static_cast<uint8_t>(band_text_[band_pos_++]));
  }
  band_code_ = code;
  band_code_begin_ = at;
  band_slot_at_ = at + slot_ns();
}

}  // namespace tnc
