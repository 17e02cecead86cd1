// The sound card as the TNC's air: the RTTY modem's modulator on playback,
// its demodulator on capture, and the transmitter keyed through a Ptt.
//
// A transmission, on the playback timeline (converter_time(), audio_port.h):
//   - ^T: the modulator starts its lead-in of mark (TXDELAY) at the next
//     sample played; PTT goes on when that first sample reaches the
//     converter, so the transmitter carries the whole lead-in.
//   - the text is taken from the front end one character at a time, as the
//     modulator begins the one before, and rendered up to kAheadNs beyond
//     the device's own latency, so a late wake-up never leaves a gap on the
//     air; while the front end has nothing to send, only kStarvedAheadNs.
//   - ^D: after the last stop bit has left the converter, plus TXTAIL, PTT
//     goes off and the front end hears that the transmitter is off.
//   - ^R: the modulator drops what it holds and PTT goes off at once.
// The receiver is muted from ^T until PTT is off (a transceiver does not
// hear itself) and starts afresh after.  Received characters are handed
// over as soon as the demodulator gives them, at the wake-up after their
// samples arrived, timed by when their first and last bits met the capture
// converter.
//
// With NET on, a transmission goes out on the tones of the station last
// copied (the receiver's offset from the set tones while its squelch was
// open), so that an answer lands on his frequency.
//
// Capture samples that are not numbers (a broken driver or server) are
// taken as silence by the demodulator and told as a notice, at most once
// in ten seconds, with their count.
//
// A PTT device that fails is this air's fault(): a failed key-on ends the
// transmission at once, unsent; a failed release is reported the same way.
//
// The sound card is watched.  A port that reports a fault (a stream that
// stopped: a device or sound server gone), or whose playback has taken no
// samples for kStallNs while transmitting (kIdleStallNs while receiving),
// is lost: PTT is released first, with no call into the sound library
// before it; then the port is torn down (PortAudio's on a thread of its
// own: a frozen sound server holds that up for as long as it is frozen,
// and the TNC goes on meanwhile), the over ends there, and the operator is
// told (a notice, and the front end's text to its terminal).
// While it is lost a ^T sends nothing and says so.  The device is opened
// again once a second (kRetryNs) until it is back, receive included, and
// that is told too.  Without a way to reopen it, it stays lost.
//
// The PTT is asked once a second while keyed whether it still answers
// (Ptt::check(), a CAT rig): one that does not ends the over at once, the
// audio first (a rig keyed by CAT sends nothing more of ours), then the
// release through every way to the rig (ptt.h); its error is this air's
// fault(), and the front end tells the terminal.  A release the rig does
// not take (here or at the end of an over) is tried again once a second
// until it does, and that is told.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "modem/demodulator.h"
#include "modem/modulator.h"
#include "tnc/air.h"
#include "tnc/audio_port.h"
#include "tnc/band_watch.h"
#include "tnc/ptt.h"

namespace tnc {

class SoundAir;

// The sound card `device` through PortAudio (portaudio_port.h; empty: the
// system's defaults), keyed by `ptt` (ptt.h); null with *error saying what
// failed.  *name gets the device's name as PortAudio knows it.
std::unique_ptr<SoundAir> open_sound_air(const std::string& device, const std::string& ptt,
                                         std::string* name, std::string* error);

class SoundAir final : public Air {
 public:
  static constexpr int64_t kAheadNs = 200'000'000;
  static constexpr int64_t kStarvedAheadNs = 40'000'000;
  static constexpr int64_t kStallNs = 250'000'000;
  static constexpr int64_t kIdleStallNs = 1'000'000'000;
  static constexpr int64_t kRetryNs = 1'000'000'000;
  static constexpr int64_t kPttCheckNs = 1'000'000'000;

  // The device opened again; null with *error saying why not.
  using Reopen = std::function<std::unique_ptr<AudioPort>(std::string* error)>;
  // Tears a lost port down (empty: at once, here).
  using Discard = std::function<void(std::unique_ptr<AudioPort> port)>;

  SoundAir(std::unique_ptr<AudioPort> port, std::unique_ptr<Ptt> ptt, Reopen reopen = {},
           Discard discard = {});

  std::string check(const Settings& settings) const override;
  void configure(int64_t at, const Settings& settings) override;
  void key_on(int64_t at) override;
  void abort(int64_t at) override;
  void advance(int64_t now) override;
  int64_t next_event() const override;
  int wait_fd() const override { return port_ ? port_->wait_fd() : -1; }
  std::string fault() const override;
  int tracked_mark_hz(const Settings& settings) const override;
  bool tune(int64_t at, int mark_hz) override;
  std::string band_map() const override;

  const Ptt& ptt() const { return *ptt_; }
  const modem::Demodulator& demodulator() const { return demodulator_; }
  // The band as the tuning rows show it.
  BandWatch& band_watch() { return watch_; }
  bool lost() const { return !port_; }

 private:
  bool watch(int64_t now);
  void check_ptt(int64_t now);
  void lose(int64_t now, const std::string& why);
  void reopen(int64_t now);
  void end_unsent(int64_t at);
  void receive(int64_t now);
  void transmit(int64_t now);
  void pull(int64_t now);
  void release(int64_t at);
  bool key_ptt(int64_t at);
  void discard_transmission();
  int64_t converter_time(int64_t modulator_sample, int64_t now) const;

  std::unique_ptr<AudioPort> port_;  // null while lost
  std::unique_ptr<Ptt> ptt_;
  Reopen reopen_;
  Discard discard_;
  double rate_;
  std::string name_;
  int64_t retry_at_ = kNever;
  std::string reopen_error_;  // the last one told
  Settings settings_;
  modem::Settings modem_settings_;
  modem::Modulator modulator_;
  modem::Demodulator demodulator_;
  BandWatch watch_;
  int64_t tail_ns_ = 0;
  bool net_ = false;
  double net_offset_hz_ = 0;  // of the station last copied from the set tones
  int64_t now_ = 0;
  int64_t unplayed_ = 0;  // modulator samples rendered away, never played
  int64_t captured_ = 0;  // samples taken from the capture stream

  bool transmitting_ = false;  // from key_on until PTT is off
  bool ending_ = false;        // the front end's ^D reached the modulator
  bool starved_ = false;       // the front end had nothing at the last pull
  int64_t ptt_on_at_ = kNever, off_at_ = kNever, ptt_check_at_ = kNever;
  std::string fault_;
  // The demodulator's count of samples that were not numbers, when last told.
  int64_t replaced_told_ = 0, replaced_told_at_ = kNever;

  std::vector<float> block_;
  std::vector<modem::Character> heard_;
};

}  // namespace tnc
