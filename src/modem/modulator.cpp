#include "modem/modulator.h"

#include <cmath>
#include <numbers>

namespace modem {
namespace {

constexpr double kStopBits = 1.5;
constexpr double kCodeBits = 1 + 5 + kStopBits;
constexpr double kRampMs = 5;  // fade in and out

// 1 for mark, 0 for space: bit 0 is the start bit, 1 to 5 the code from its
// lowest bit, 6 on the stop bits.
double bit_level(int code, int bit) {
  if (bit <= 0) return 0;
  if (bit >= 6) return 1;
  return (code >> (bit - 1)) & 1;
}

double raised_cosine(double x) { return 0.5 - 0.5 * std::cos(std::numbers::pi * x); }

}  // namespace

Modulator::Modulator(const Settings& settings) : settings_(settings), next_settings_(settings) {}

void Modulator::configure(const Settings& settings) {
  next_settings_ = settings;
  if (idle()) settings_ = settings;
}

void Modulator::begin_transmission(int64_t at) {
  settings_ = next_settings_;
  encoder_.set_shift_after_space(settings_.figs_after_space);
  encoder_.start();
  monitor_.reset();
  bit_ = settings_.sample_rate / settings_.baud;
  char_ = kCodeBits * bit_;
  edge_ = 0.25 * bit_;
  lead_in_ = std::round(settings_.lead_in_ms * settings_.sample_rate / 1000);
  fade_ = kRampMs * settings_.sample_rate / 1000;
  state_ = State::lead_in;
  start_sample_ = at;
  end_sample_ = kNoSample;
  ending_ = false;
  code_ = -1;
  next_code_ = choose_code();
  code_begin_ = lead_in_;
}

void Modulator::key() {
  if (idle()) begin_transmission(position_);
}

size_t Modulator::send(std::string_view text) {
  size_t taken = 0;
  for (char c : text) {
    // What the coder will not carry is refused here, not on the air.
    Ita2Encoder probe;
    if (!probe.feed(static_cast<uint8_t>(c))) continue;
    if (idle()) begin_transmission(position_);
    text_.push_back(c);
    ++taken;
  }
  return taken;
}

void Modulator::end() {
  if (!idle()) ending_ = true;
}

void Modulator::stop() {
  text_.clear();
  uint8_t code;
  while (encoder_.next(&code)) {
  }
  ending_ = true;
  if (state_ == State::lead_in) {
    // Nothing has gone out but mark: end at once.
    state_ = State::fade_out;
    fade_begin_ = static_cast<double>(position_ - start_sample_);
    end_sample_ = position_;
  } else if (state_ == State::data) {
    next_code_ = -1;
    end_sample_ = start_sample_ + static_cast<int64_t>(std::llround(code_begin_ + char_));
  }
}

int Modulator::choose_code() {
  uint8_t code;
  while (!encoder_.next(&code)) {
    if (text_.empty()) {
      if (ending_) return -1;
      return encoder_.idle();
    }
    encoder_.feed(static_cast<uint8_t>(text_.front()));
    text_.pop_front();
  }
  return code;
}

void Modulator::begin_code() {
  code_ = next_code_;
  stop_reported_ = false;
  next_code_ = code_ < 0 ? -1 : choose_code();
  if (next_code_ < 0 && end_sample_ == kNoSample)
    end_sample_ = start_sample_ + static_cast<int64_t>(std::llround(code_begin_ + char_));
}

// The keying level at time t (from the start of the transmission), with the
// raised-cosine sweep across each edge.  Only the code on the air and the
// next one are known, which is all an edge needs.
double Modulator::level_at(double t) const {
  if (state_ == State::lead_in || state_ == State::fade_out) return 1;
  const double within = t - code_begin_;
  const double half = edge_ / 2;
  // The edge after this code: the next start bit, if there is a next code.
  if (within > char_ - half) {
    const double after = next_code_ < 0 ? 1 : 0;
    return 1 + (after - 1) * raised_cosine((within - (char_ - half)) / edge_);
  }
  const int bit = static_cast<int>(within / bit_);
  const double from_edge = within - bit * bit_;
  if (bit >= 1 && bit <= 6 && from_edge < half) {
    const double before = bit_level(code_, bit - 1), now = bit_level(code_, bit);
    return before + (now - before) * raised_cosine(0.5 + from_edge / edge_);
  }
  if (bit <= 6 && bit_ - from_edge < half) {
    const double now = bit_level(code_, bit), after = bit_level(code_, bit + 1);
    return now + (after - now) * raised_cosine(0.5 - (bit_ - from_edge) / edge_);
  }
  // The first half edge of the start bit mirrors the end of what came before.
  if (bit == 0 && from_edge < half) return 1 - raised_cosine(0.5 + from_edge / edge_);
  return bit_level(code_, bit);
}

void Modulator::render(float* out, size_t n) {
  const double mark = mark_tone(settings_), space = space_tone(settings_);
  for (size_t i = 0; i < n; ++i, ++position_) {
    if (state_ == State::idle) {
      out[i] = 0;
      continue;
    }
    const double t = static_cast<double>(position_ - start_sample_);
    if (state_ == State::lead_in && t >= code_begin_ - edge_ / 2) {
      state_ = State::data;
      begin_code();
    }
    // The sweep into the next start bit belongs to the next code.
    if (state_ == State::data && next_code_ >= 0 && t >= code_begin_ + char_ - edge_ / 2) {
      code_begin_ += char_;
      begin_code();
    }
    if (state_ == State::data && !stop_reported_ && t >= code_begin_ + 6 * bit_) {
      stop_reported_ = true;
      const int ch = monitor_.decode(static_cast<uint8_t>(code_));
      if (ch >= 0)
        sent_.push_back({static_cast<char>(ch),
                         start_sample_ + static_cast<int64_t>(std::llround(code_begin_ + 6 * bit_))});
    }
    if (state_ == State::data && next_code_ < 0 && t >= code_begin_ + char_) {
      state_ = State::fade_out;
      fade_begin_ = code_begin_ + char_;
    }
    double gain = 1;
    if (t < fade_) gain = raised_cosine(t / fade_);
    if (state_ == State::fade_out) {
      const double into = t - fade_begin_;
      if (into >= fade_) {
        state_ = State::idle;
        out[i] = 0;
        // Text sent after the end goes out in a transmission of its own.
        if (!text_.empty()) begin_transmission(position_ + 1);
        continue;
      }
      gain = std::min(gain, 1 - raised_cosine(into / fade_));
    }
    const double level = level_at(t);
    phase_ += (space + (mark - space) * level) / settings_.sample_rate;
    phase_ -= std::floor(phase_);
    out[i] = static_cast<float>(settings_.level * gain * std::sin(2 * std::numbers::pi * phase_));
  }
}

bool Modulator::take_sent(Character* out) {
  if (sent_.empty()) return false;
  *out = sent_.front();
  sent_.pop_front();
  return true;
}

}  // namespace modem
