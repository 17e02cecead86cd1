// The simulated band as the TNC's air: our own transmitter and the band's
// stations (stations.h), character slot by character slot in ITA2, with no
// audio.  A character takes 7.5 bits at the set RTTY speed.
//
// The band's stations work 170 Hz shift, not reversed, at whatever speed we
// use, and they re-send FIGS after a space.  They are heard only while our
// transmitter is off and while SHIFT and REVERSE match theirs; on another
// shift nothing is heard and nobody hears us either.  MARK, SQUELCH,
// TXDELAY and TXTAIL have nothing to act on here: the transmitter keys at
// once and the LTRS that opens a transmission is its first slot.
//
// Several stations may be on the air at once (a pile-up): the receiver
// prints the strongest of them, character by character, so a caller that
// starts later and louder takes over in the middle of another's call.  A
// character is misprinted with the chance that noise at the station's S/N
// gives an RTTY decoder (about 1 % at -6 dB, none above +5 dB); after its
// fade a station is not heard at all.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modem/ita2.h"
#include "tnc/air.h"
#include "tnc/random.h"
#include "tnc/stations.h"

namespace tnc {

class BandAir final : public Air {
 public:
  static constexpr int kBandShiftHz = 170;

  // The plain band (band.h).
  explicit BandAir(uint64_t seed);
  BandAir(std::unique_ptr<Stations> stations, uint64_t seed);

  void configure(int64_t at, const Settings& settings) override;
  void key_on(int64_t at) override;
  void abort(int64_t at) override;
  void on_converse(int64_t at) override { stations_->on_converse(at); }
  void advance(int64_t now) override;
  int64_t next_event() const override;

  Stations& stations() { return *stations_; }

 private:
  struct OnAir {
    Signal signal;
    size_t pos = 0;
    int code = -1;
    int64_t code_begin = 0, slot_at = kNever;
    modem::Ita2Encoder encoder;
  };
  int64_t slot_ns() const;
  bool tuned() const { return settings_.shift_hz == kBandShiftHz && !settings_.reverse; }
  int64_t band_start_at() const;
  void tx_slot(int64_t at);
  bool band_slot(OnAir& signal, int64_t at);  // false: the signal has ended
  void band_start(int64_t at);
  void start_transmitter(int64_t at);
  bool loudest(const OnAir& signal, int64_t at) const;

  Settings settings_;
  int64_t clock_ = 0;  // the time worked out to

  // Our transmitter: the code in the slot now on the air and when the slot ends.
  bool keyed_ = false;
  int tx_code_ = -1;
  int64_t tx_code_begin_ = 0, tx_slot_at_ = kNever;
  modem::Ita2Encoder tx_encoder_;
  modem::Ita2Decoder tx_monitor_;  // what a receiver prints of our signal
  std::string transcript_;         // this transmission as it went out, bounded

  // The band's signals and the TNC's demodulator.
  std::unique_ptr<Stations> stations_;
  std::vector<OnAir> on_air_;
  modem::Ita2Decoder receiver_;
  Random noise_;
};

// The chance that an RTTY decoder misprints a character at this S/N.
double character_error_rate(double snr_db);

}  // namespace tnc
