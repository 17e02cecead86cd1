// The simulated band as audio: its stations (stations.h) keyed by the RTTY
// modulator, each on its own tone (its mark `offset_hz` above ours), at its
// own strength against one noise floor, through two-path selective fading
// when asked, summed, and copied by the real demodulator, all at 8000
// samples a second on the TNC's nanosecond axis.  What we send goes to the
// band the same way: our modulator through the noise to a demodulator of
// the band's, whose copy is what the stations read of us.
//
// Time moves in blocks of 10 ms; a station starts at the block its
// transmission falls in.  While nothing is on the air and nothing is due,
// no block is worked (the quiet is skipped, noise and all).  A neighbour's
// station (AudioBand) starts whenever it is due, over whatever is on.  The receiver
// is muted while we transmit and starts afresh after, as a transceiver's.
// Deterministic for a seed: the noise and the fading come from it alone.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modem/demodulator.h"
#include "modem/modulator.h"
#include "tnc/air.h"
#include "tnc/random.h"
#include "tnc/stations.h"

namespace tnc {

struct AudioBand {
  bool fading = false;    // two-path selective fading and QSB on every station
  double our_snr_db = 10; // our signal at the stations
  // A neighbour 250 to 400 Hz from the usual tones: the plain band's
  // stations (band.h) at this S/N on their own frequency, who neither hear
  // us, nor wait for us, nor follow our MARK as callers do.
  bool neighbour = false;
  double neighbour_snr_db = 10;
};

class AudioBandAir final : public Air {
 public:
  static constexpr int kSampleRate = 8000;
  static constexpr int kBlock = 80;  // samples, 10 ms

  AudioBandAir(std::unique_ptr<Stations> stations, const AudioBand& band, uint64_t seed);
  ~AudioBandAir() override;

  std::string check(const Settings& settings) const override;
  void configure(int64_t at, const Settings& settings) override;
  void key_on(int64_t at) override;
  void abort(int64_t at) override;
  void on_converse(int64_t at) override;
  void advance(int64_t now) override;
  int64_t next_event() const override;

 private:
  struct OnAir;
  int64_t block_end() const;
  bool busy() const;
  int64_t next_due() const;
  void work_block();
  void start_signals(int64_t at);
  void transmit_block(float* ear);
  void pull();
  void start_transmitter();
  void end_transmission(int64_t at);

  std::unique_ptr<Stations> stations_;
  std::unique_ptr<Stations> neighbour_;  // none without one
  double neighbour_mark_hz_ = 0;  // its own frequency: it does not follow our MARK
  AudioBand band_;
  uint64_t seed_;
  Random random_;
  Settings settings_;
  modem::Settings ours_;  // our modem's settings

  int64_t sample_ = 0;  // the next sample to be worked
  int64_t clock_ = 0;   // the time worked out to
  double noise_power_ = 1e-4;  // in 2.5 kHz

  bool keyed_ = false, ending_ = false;
  modem::Modulator modulator_;
  int64_t tx_origin_ = 0;  // our sample at the modulator's sample 0

  modem::Demodulator receiver_;
  int64_t rx_origin_ = 0;  // our sample at the receiver's sample 0
  modem::Demodulator ear_;  // the band's copy of us
  int64_t ear_origin_ = 0;
  std::string transcript_;

  std::vector<std::unique_ptr<OnAir>> on_air_;
  std::vector<float> sum_, part_, ear_block_;
  std::vector<modem::Character> chars_;
};

}  // namespace tnc
