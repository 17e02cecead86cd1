// The simulated band as the TNC's air: our own transmitter and the band's
// stations (band.h), character slot by character slot in ITA2, with no
// audio and no noise.  A character takes 7.5 bits at the set RTTY speed.
//
// The band's stations work 170 Hz shift, not reversed, at whatever speed we
// use, and they re-send FIGS after a space.  They are heard only while our
// transmitter is off and while SHIFT and REVERSE match theirs; on another
// shift nothing is heard and nobody hears us either.  MARK, SQUELCH,
// TXDELAY and TXTAIL have nothing to act on here: the transmitter keys at
// once and the LTRS that opens a transmission is its first slot.
#pragma once
#include <cstdint>
#include <string>

#include "modem/ita2.h"
#include "tnc/air.h"
#include "tnc/band.h"

namespace tnc {

class BandAir final : public Air {
 public:
  static constexpr int kBandShiftHz = 170;

  explicit BandAir(uint64_t seed) : band_(seed) {}

  void configure(int64_t at, const Settings& settings) override;
  void key_on(int64_t at) override;
  void abort(int64_t at) override;
  void on_converse(int64_t at) override { band_.on_converse(at); }
  void advance(int64_t now) override;
  int64_t next_event() const override;

 private:
  int64_t slot_ns() const;
  bool tuned() const { return settings_.shift_hz == kBandShiftHz && !settings_.reverse; }
  int64_t band_start_at() const;
  void tx_slot(int64_t at);
  void band_slot(int64_t at);
  void band_start(int64_t at);
  void start_transmitter(int64_t at);

  Settings settings_;
  int64_t clock_ = 0;  // the time worked out to

  // Our transmitter: the code in the slot now on the air and when the slot ends.
  bool keyed_ = false;
  int tx_code_ = -1;
  int64_t tx_code_begin_ = 0, tx_slot_at_ = kNever;
  modem::Ita2Encoder tx_encoder_;
  modem::Ita2Decoder tx_monitor_;  // what a receiver prints of our signal
  std::string transcript_;         // this transmission as it went out, bounded

  // The band's signal and the TNC's demodulator.
  Band band_;
  bool band_on_ = false;
  std::string band_text_;
  size_t band_pos_ = 0;
  int band_code_ = -1;
  int64_t band_code_begin_ = 0, band_slot_at_ = kNever;
  modem::Ita2Encoder band_encoder_;
  modem::Ita2Decoder receiver_;
};

}  // namespace tnc
