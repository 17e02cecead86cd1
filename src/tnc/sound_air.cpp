#include "tnc/sound_air.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "platform/host/notices.h"
#include "tnc/modem_air.h"
#include "tnc/portaudio_port.h"

namespace tnc {
namespace {

constexpr double kBlockSeconds = 0.005;  // rendered or read at a time
// Samples that are not numbers are told of at most this often.
constexpr int64_t kReplacedNoticeNs = 10'000'000'000;

size_t block_size(double rate) { return static_cast<size_t>(std::max(16.0, rate * kBlockSeconds)); }

std::string quoted(const std::string& name) { return "the sound device \"" + name + "\""; }


// A lost PortAudio port torn down on a thread of its own, so that a sound
// server that does not answer holds up nothing else; PortAudio is opened
// again only once that is done, as its calls must not overlap.
class Teardown {
 public:
  Teardown() = default;
  Teardown(const Teardown&) = delete;
  Teardown& operator=(const Teardown&) = delete;
  ~Teardown() {
    // One still held up is left to finish alone.
    if (thread_.joinable()) busy() ? thread_.detach() : thread_.join();
  }
  void start(std::unique_ptr<AudioPort> port) {
    if (thread_.joinable()) thread_.join();  // finished: the port was open again since
    done_->store(false);
    thread_ = std::thread([port = std::move(port), done = done_]() mutable {
      port.reset();
      done->store(true);
    });
  }
  bool busy() const { return !done_->load(); }

 private:
  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> done_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace

std::unique_ptr<SoundAir> open_sound_air(const std::string& device, const std::string& ptt_spec,
                                         std::string* name, std::string* error) {
  // The PTT first: a transmitter that cannot be keyed is found out before
  // the sound card is taken.
  std::unique_ptr<Ptt> ptt = open_ptt(ptt_spec, error);
  if (!ptt) return nullptr;
  std::unique_ptr<PortAudioPort> port = PortAudioPort::open(device, error);
  if (!port) return nullptr;
  *name = port->name();
  auto teardown = std::make_shared<Teardown>();
  return std::make_unique<SoundAir>(
      std::move(port), std::move(ptt),
      [device, teardown](std::string* why) -> std::unique_ptr<AudioPort> {
        if (teardown->busy()) {
          *why = "the sound system is still closing it";
          return nullptr;
        }
        return PortAudioPort::open(device, why);
      },
      [teardown](std::unique_ptr<AudioPort> lost) { teardown->start(std::move(lost)); });
}

SoundAir::SoundAir(std::unique_ptr<AudioPort> port, std::unique_ptr<Ptt> ptt, Reopen reopen,
                   Discard discard)
    : port_(std::move(port)),
      ptt_(std::move(ptt)),
      reopen_(std::move(reopen)),
      discard_(std::move(discard)),
      rate_(port_->sample_rate()),
      name_(port_->name()),
      modem_settings_(modem_settings(rate_, Settings{})),
      modulator_(modem_settings_),
      demodulator_(modem_settings_),
      watch_(rate_),
      block_(block_size(rate_)) {}

std::string SoundAir::check(const Settings& settings) const {
  return modem::settings_error(modem_settings(rate_, settings));
}

void SoundAir::configure(int64_t, const Settings& settings) {
  settings_ = settings;
  const modem::Settings next = modem_settings(rate_, settings);
  tail_ns_ = int64_t{settings.txtail_ms} * 1'000'000;
  // The start's settings are the defaults, which any rate carries; later
  // ones have passed check().
  modem_settings_ = next;
  net_ = settings.net;
  net_offset_hz_ = 0;
  modulator_.configure(next);
  demodulator_.configure(next);
}

int SoundAir::tracked_mark_hz(const Settings&) const {
  return static_cast<int>(std::lround(std::min(demodulator_.mark_hz(), demodulator_.space_hz())));
}

bool SoundAir::tune(int64_t at, int mark_hz) {
  modem::Settings tones = modem_settings_;
  tones.mark_hz = mark_hz;
  if (!modem::settings_error(tones).empty()) return false;
  advance(at);
  demodulator_.configure(tones);
  return true;
}

std::string SoundAir::band_map() const {
  std::string lines;
  for (const BandMap::Entry& e : watch_.map().entries()) {
    char line[64];
    std::snprintf(line, sizeof line, "%.0f Q%02.0f %s\r\n", e.mark_hz, 100 * std::clamp(e.quality, 0.0, 0.99),
                  e.call.empty() ? "?" : e.call.c_str());
    lines += line;
  }
  return lines;
}

std::string SoundAir::fault() const { return fault_; }

void SoundAir::key_on(int64_t at) {
  advance(at);
  if (!port_) {
    client_->tell(at, quoted(name_) + " is lost: nothing sent");
    end_unsent(at);
    return;
  }
  transmitting_ = true;
  ending_ = false;
  off_at_ = kNever;
  // NET: on the tones of the station last copied.
  modem::Settings tones = modem_settings_;
  if (net_) tones.mark_hz += net_offset_hz_;
  modulator_.configure(tones);
  modulator_.key();
  transmit(at);
}

void SoundAir::abort(int64_t at) {
  advance(at);
  discard_transmission();
  transmitting_ = ending_ = false;
  ptt_on_at_ = off_at_ = kNever;
  if (ptt_->keyed() && !ptt_->key(false)) fault_ = ptt_->error();
  demodulator_.reset();
}

void SoundAir::advance(int64_t now) {
  now_ = std::max(now_, now);
  if (ptt_->keyed() && now_ >= ptt_check_at_) check_ptt(now_);
  if (!port_ && now_ >= retry_at_) reopen(now_);
  if (!port_) return;
  port_->update(now_);
  if (!watch(now_)) return;
  receive(now_);
  if (transmitting_) transmit(now_);
}

int64_t SoundAir::next_event() const {
  const int64_t check = ptt_->keyed() ? ptt_check_at_ : kNever;
  if (!port_) return std::min(retry_at_, check);
  const int64_t stall = port_->last_taken(now_) + (transmitting_ ? kStallNs : kIdleStallNs);
  return std::min({port_->next_event(now_), ptt_on_at_, off_at_, check, stall});
}

void SoundAir::check_ptt(int64_t now) {
  ptt_check_at_ = now + kPttCheckNs;
  if (!transmitting_) {
    // A release the rig did not take, tried again until it does.
    if (!ptt_->key(false)) return;
    const std::string text = fault_ + "; the transmitter is released now";
    fault_.clear();
    host::post_notice(text);
    client_->tell(now, text);
    return;
  }
  if (ptt_->check()) return;
  fault_ = ptt_->error();
  // The audio first, then the release by every way there is.
  discard_transmission();
  transmitting_ = ending_ = false;
  ptt_on_at_ = off_at_ = kNever;
  const bool released = ptt_->key(false);
  demodulator_.reset();
  client_->tell(now, fault_ + "; the rest of the over not sent; the transmitter " +
                         (released ? "is released" : "may still be keyed"));
  end_unsent(now);
}

bool SoundAir::watch(int64_t now) {
  std::string why = port_->fault();
  const int64_t limit = transmitting_ ? kStallNs : kIdleStallNs;
  if (why.empty() && now - port_->last_taken(now) >= limit)
    why = quoted(port_->name()) + " took no samples for " + std::to_string(limit / 1'000'000) + " ms";
  if (why.empty()) return true;
  lose(now, why);
  return false;
}

void SoundAir::lose(int64_t now, const std::string& why) {
  // The transmitter first: nothing of the sound library is waited on.
  const bool was_transmitting = transmitting_;
  if (ptt_->keyed() && !ptt_->key(false)) fault_ = ptt_->error();
  name_ = port_->name();
  if (discard_)
    discard_(std::move(port_));
  else
    port_.reset();
  discard_transmission();
  transmitting_ = ending_ = false;
  ptt_on_at_ = off_at_ = kNever;
  demodulator_.reset();
  retry_at_ = reopen_ ? now + kRetryNs : kNever;
  std::string text = why;
  if (was_transmitting) text += "; the transmitter is released, the rest of the over not sent";
  if (reopen_) text += "; opening it again once a second";
  host::post_notice(text);
  client_->tell(now, text);
  if (was_transmitting) end_unsent(now);
}

void SoundAir::reopen(int64_t now) {
  retry_at_ = now + kRetryNs;
  std::string error;
  std::unique_ptr<AudioPort> port = reopen_(&error);
  if (!port) {
    if (error != reopen_error_) host::post_notice(quoted(name_) + " is not back: " + error);
    reopen_error_ = error;
    return;
  }
  port_ = std::move(port);
  retry_at_ = kNever;
  reopen_error_.clear();
  // The new streams number their samples afresh.
  captured_ = 0;
  unplayed_ = modulator_.position();
  rate_ = port_->sample_rate();
  block_.assign(block_size(rate_), 0.0f);
  configure(now, settings_);
  const std::string text = quoted(port_->name()) + " is back";
  host::post_notice(text);
  client_->tell(now, text);
}

void SoundAir::end_unsent(int64_t at) {
  // Every transmission that waits ends at once, unsent.
  while (client_->transmitter_off(at)) {
  }
}

void SoundAir::receive(int64_t now) {
  const double bit_ns = 1e9 / modem_settings_.baud;
  for (;;) {
    const size_t n = port_->capture(block_.data(), block_.size());
    if (n == 0) return;
    // The demodulator's sample 0 among the captured ones.
    const int64_t first = captured_ - demodulator_.position();
    captured_ += static_cast<int64_t>(n);
    watch_.captured(block_.data(), n);
    if (transmitting_) continue;  // muted: what comes in is our own signal
    heard_.clear();
    demodulator_.feed(block_.data(), n, &heard_);
    if (demodulator_.open()) net_offset_hz_ = demodulator_.mark_hz() - modem::mark_tone(modem_settings_);
    watch_.decoded(demodulator_, modem_settings_, heard_, now);
    watch_.band(block_.data(), n, modem_settings_, now);
    if (demodulator_.replaced() > replaced_told_ &&
        (replaced_told_at_ == kNever || now - replaced_told_at_ >= kReplacedNoticeNs)) {
      host::post_notice("the sound card delivered samples that are not numbers (NaN or infinite), taken as silence: " +
                        std::to_string(demodulator_.replaced()) + " so far");
      replaced_told_ = demodulator_.replaced();
      replaced_told_at_ = now;
    }
    for (const modem::Character& c : heard_) {
      // As sent: the start bit six bits before the stop bit, which lasts 1.5.
      const int64_t stop = port_->capture_time(first + c.sample, now);
      client_->heard(stop - std::llround(6 * bit_ns), stop + std::llround(1.5 * bit_ns),
                     static_cast<unsigned char>(c.ch));
    }
  }
}

void SoundAir::transmit(int64_t now) {
  // Render ahead of the converter while the transmission lasts; less far
  // while the front end has nothing, so what it gets next is not held back
  // behind idle codes already rendered.
  while (off_at_ == kNever && port_->playback_room() >= block_.size()) {
    if (!ending_) pull(now);
    if (ending_ && modulator_.idle()) break;
    const int64_t ahead = port_->output_latency() + (starved_ ? kStarvedAheadNs : kAheadNs);
    if (converter_time(modulator_.position(), now) >= now + ahead) break;
    modulator_.render(block_.data(), block_.size());
    port_->play(block_.data(), block_.size());
  }
  modem::Character sent;
  const double bit_ns = 1e9 / modem_settings_.baud;
  while (modulator_.take_sent(&sent)) {
    const int64_t stop = converter_time(sent.sample, now);
    client_->sent(stop - std::llround(6 * bit_ns), stop + std::llround(1.5 * bit_ns),
                  static_cast<unsigned char>(sent.ch));
  }
  if (!ptt_->keyed() && off_at_ == kNever) {
    // Re-read each time: a real device's timing firms up as it plays.
    ptt_on_at_ = converter_time(modulator_.start_sample(), now);
    if (ptt_on_at_ <= now && !key_ptt(now)) return;
  }
  if (ending_ && modulator_.idle() && modulator_.end_sample() != modem::kNoSample) {
    off_at_ = converter_time(modulator_.end_sample(), now) + tail_ns_;
    if (off_at_ <= now) release(off_at_);
  }
}

bool SoundAir::key_ptt(int64_t now) {
  ptt_on_at_ = kNever;
  if (ptt_->key(true)) {
    ptt_check_at_ = now + kPttCheckNs;
    return true;
  }
  // Nothing goes out unkeyed: the transmission ends here.
  fault_ = ptt_->error();
  discard_transmission();
  transmitting_ = ending_ = false;
  demodulator_.reset();
  if (client_->transmitter_off(now)) key_on(now);
  return false;
}

void SoundAir::discard_transmission() {
  modulator_.stop();
  // What the modulator still holds (the character on the air, the fade)
  // is rendered away unplayed, so the next transmission starts afresh.
  while (!modulator_.idle()) {
    modulator_.render(block_.data(), block_.size());
    unplayed_ += static_cast<int64_t>(block_.size());
  }
  modem::Character dropped;
  while (modulator_.take_sent(&dropped)) {
  }
}

int64_t SoundAir::converter_time(int64_t modulator_sample, int64_t now) const {
  return port_->converter_time(modulator_sample - unplayed_, now);
}

void SoundAir::pull(int64_t now) {
  const AirClient::Next next = feed_modulator(*client_, modulator_, now);
  starved_ = next == AirClient::Next::kIdle;
  if (next == AirClient::Next::kEnd) ending_ = true;
}

void SoundAir::release(int64_t at) {
  off_at_ = kNever;
  transmitting_ = ending_ = false;
  if (ptt_->keyed() && !ptt_->key(false)) fault_ = ptt_->error();
  demodulator_.reset();
  if (client_->transmitter_off(at)) key_on(at);
}

}  // namespace tnc
