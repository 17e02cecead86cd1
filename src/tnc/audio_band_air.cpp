/*
 * Works a simulated radio band in blocks of 80 samples. advance() jumps over quiet time and calls
 * work_block(), which starts due signals, sums them over noise and feeds receiver_, or, while
 * keyed, sends our modulator's output to ear_ instead. What ear_ copies gathers in transcript_ and
 * goes to the stations when the transmission ends. sample_ is the common time: the origins tie a
 * modem's own sample count to it and must be renewed after a reset or a reconfiguration.
 */
#include "tnc/audio_band_air.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "modem/channel.h"
#include "tnc/band.h"
#include "tnc/modem_air.h"

namespace tnc {
namespace {

constexpr int64_t kSampleNs = 1'000'000'000 / AudioBandAir::kSampleRate;  // 125 us exactly
constexpr size_t kTranscriptMax = 4096;
constexpr double kFadeDb = 40;
constexpr double kPathDelayMs = 2;
constexpr double kSpreadHz = 1;  // of each path's gain
constexpr double kSlowRate = 100;  // gains are drawn at this rate and interpolated
constexpr int64_t kEarFlush = 300 * AudioBandAir::kSampleRate / 1000;  // samples of noise after our last bit

// The modem's settings at the band's rate, on the tones of `mark_hz`.
modem::Settings band_tones(const Settings& s, double mark_hz) {
  modem::Settings m = modem_settings(AudioBandAir::kSampleRate, s);
  m.mark_hz = mark_hz;
  return m;
}

// Box-Muller: two uniform numbers give one Gaussian number of unit variance. The 0.5 keeps u above
// zero, where the logarithm would be infinite.
double gauss(Random& r) {
  const double u = (static_cast<double>(r.next() >> 11) + 0.5) * 0x1.0p-53;
  const double v = static_cast<double>(r.next() >> 11) * 0x1.0p-53;
  return std::sqrt(-2 * std::log(u)) * std::cos(2 * std::numbers::pi * v);
}

// A path gain that drifts as the ionosphere does: white Gaussian numbers at
// kSlowRate through a Gaussian filter whose spectrum is the spread wide.
class Drift {
 public:
  explicit Drift(uint64_t seed) : random_(seed) {
    // The filter's width in steps of kSlowRate: a spread of 1 Hz makes sigma about 22.5, so half
    // is 68 and there are 137 taps.
    const double sigma = 1 / (2 * std::numbers::sqrt2 * std::numbers::pi * (kSpreadHz / 2)) * kSlowRate;
    const int half = static_cast<int>(std::ceil(3 * sigma));
    double power = 0;
    for (int i = -half; i <= half; ++i) {
      taps_.push_back(std::exp(-0.5 * i * i / (sigma * sigma)));
      power += taps_.back() * taps_.back();
    }
    for (double& t : taps_) t /= std::sqrt(power);  // unit power out
    white_.resize(taps_.size());
    for (double& w : white_) w = gauss(random_);
    previous_ = step();
    next_ = step();
  }
  // The gain `n` samples on.
  double at(int64_t n) {
    // One step covers 80 samples and the gain between two is interpolated: n = 100 lies a quarter
    // of the way through step 1. The state only moves forward, so n must not go back between
    // calls.
    const int64_t per = static_cast<int64_t>(AudioBandAir::kSampleRate / kSlowRate);
    while (n >= (count_ + 1) * per) {
      ++count_;
      previous_ = next_;
      next_ = step();
    }
    const double f = static_cast<double>(n - count_ * per) / static_cast<double>(per);
    return previous_ + (next_ - previous_) * f;
  }

 private:
  double step() {
    white_[head_] = gauss(random_);
    head_ = (head_ + 1) % white_.size();
    double sum = 0;
    for (size_t k = 0; k < taps_.size(); ++k) sum += taps_[k] * white_[(head_ + k) % white_.size()];
    return sum;
  }
  Random random_;
  std::vector<double> taps_, white_;
  size_t head_ = 0;
  int64_t count_ = 0;
  double previous_ = 0, next_ = 0;
};

}  // namespace

struct AudioBandAir::OnAir {
  OnAir(Signal s, const modem::Settings& m, uint64_t seed, int64_t first)
      : signal(std::move(s)), modulator(m), direct(seed * 2 + 1), delayed(seed * 2 + 2), start(first) {}
  Signal signal;
  modem::Modulator modulator;
  Drift direct, delayed;
  int64_t start;  // our sample at its modulator's sample 0
  std::vector<float> past = std::vector<float>(static_cast<size_t>(kPathDelayMs * kSampleRate / 1000), 0.0f);
};

AudioBandAir::AudioBandAir(std::unique_ptr<Stations> stations, const AudioBand& band, uint64_t seed)
    : stations_(std::move(stations)),
      band_(band),
      seed_(seed),
      random_(seed ^ 0x617564696Full),
      ours_(band_tones(Settings{}, Settings{}.mark_hz)),
      modulator_(ours_),
      receiver_(ours_),
      ear_(band_tones(Settings{}, Settings{}.mark_hz)),
      sum_(kBlock),
      part_(kBlock),
      ear_block_(kBlock) {
  if (!band.neighbour) return;
  neighbour_ = std::make_unique<Band>(seed ^ 0x6E65696768ull, band.neighbour_snr_db);
  // Where the band's stations are when our receiver sits at the usual tones.
  neighbour_mark_hz_ = Settings{}.mark_hz + static_cast<double>(random_.between(250, 400)) * (random_.between(0, 1) ? 1 : -1);
}

void AudioBandAir::on_converse(int64_t at) {
  stations_->on_converse(at);
  if (neighbour_) neighbour_->on_converse(at);
}

int64_t AudioBandAir::next_due() const {
  return std::min(stations_->next_due(), neighbour_ ? neighbour_->next_due() : kNever);
}

AudioBandAir::~AudioBandAir() = default;

std::string AudioBandAir::check(const Settings& settings) const {
  return modem::settings_error(band_tones(settings, settings.mark_hz));
}

void AudioBandAir::configure(int64_t at, const Settings& settings) {
  advance(at);
  settings_ = settings;
  ours_ = band_tones(settings, settings.mark_hz);
  modulator_.configure(ours_);
  receiver_.configure(ours_);
  // Received characters are timed as rx_origin_ plus the receiver's sample number; this makes its
  // present position stand for sample_.
  rx_origin_ = sample_ - receiver_.position();
  // The band's stations copy us at their own settings: 170 Hz, not reversed.
  Settings band = settings;
  band.shift_hz = 170;
  band.reverse = false;
  band.squelch = 35;
  ear_.configure(band_tones(band, settings.mark_hz));
  ear_origin_ = sample_ - ear_.position();
}

int64_t AudioBandAir::block_end() const { return (sample_ + kBlock) * kSampleNs; }

bool AudioBandAir::busy() const { return keyed_ || !on_air_.empty(); }

int64_t AudioBandAir::next_event() const {
  if (busy()) return block_end();
  const int64_t due = next_due();
  // From quiet, a station due at 1003 ms gives an event then, which only skips ahead; the next
  // event is its block's end at 1010 ms, when the block is worked.
  return due == kNever ? kNever : std::max(due, block_end());
}

void AudioBandAir::advance(int64_t now) {
  for (;;) {
    if (!busy()) {
      // Quiet: skip whole blocks up to the one the next station falls in.
      const int64_t due = std::min(next_due(), now);
      // Rounds down to a block boundary: 1003 ms is sample 8024, so sample_ becomes 8000. An
      // overdue station makes this zero or negative, and nothing is skipped.
      const int64_t skip = due / kSampleNs / kBlock * kBlock - sample_;
      if (skip > 0) {
        sample_ += skip;
        // The modems get no samples for the skipped time, so their origins move along; otherwise
        // later characters would be timed too early.
        rx_origin_ += skip;
        ear_origin_ += skip;
      }
      if (next_due() > now || block_end() > now) break;
    } else if (block_end() > now) {
      break;
    }
    work_block();
  }
  clock_ = std::max(clock_, now);
}

// Gives each signal due by `at` its own modulator, starting at sample_. Our own stations wait
// while we transmit and, unless they may overlap, while on_air_ holds any signal, a neighbour's
// included.
void AudioBandAir::start_signals(int64_t at) {
  std::vector<Signal> due;
  if (neighbour_ && neighbour_->next_due() <= at)
    for (Signal& s : neighbour_->start(at, settings_.mycall)) {
      // Our mark is added back below, so the two cancel: for a neighbour on 2425 Hz and our mark
      // at 2200 the offset is 225.
      s.offset_hz = neighbour_mark_hz_ - settings_.mark_hz;  // it stays where it is
      due.push_back(std::move(s));
    }
  if (!keyed_ && (on_air_.empty() || stations_->overlapping()) && stations_->next_due() <= at)
    for (Signal& s : stations_->start(at, settings_.mycall)) due.push_back(std::move(s));
  for (Signal& s : due) {
    if (s.text.empty()) continue;
    Settings band = settings_;
    band.shift_hz = 170;
    band.reverse = false;
    modem::Settings m = band_tones(band, settings_.mark_hz + s.offset_hz);
    m.lead_in_ms = 150;
    auto on = std::make_unique<OnAir>(std::move(s), m, seed_ ^ random_.next(), sample_);
    // The whole text and its end are queued at once, so the modulator falls idle by itself and
    // work_block() can then drop the station.
    on->modulator.send(on->signal.text);
    on->modulator.end();
    on_air_.push_back(std::move(on));
  }
}

void AudioBandAir::work_block() {
  const int64_t begin_ns = sample_ * kSampleNs;
  start_signals(block_end() - 1);
  // The noise floor, then each station on it.
  const uint64_t block = static_cast<uint64_t>(sample_ / kBlock);
  // Seeded by block number, a block's noise depends on its place in time and not on how many quiet
  // blocks were skipped before it.
  sum_ = modem::noise(kBlock, kSampleRate, noise_power_, 0, seed_ * 0x9E3779B97F4A7C15ull + block);
  const size_t lag = on_air_.empty() ? 0 : on_air_.front()->past.size();
  for (auto& on : on_air_) {
    on->modulator.render(part_.data(), kBlock);
    const int64_t t = (sample_ - on->start);
    for (int i = 0; i < kBlock; ++i) {
      const int64_t at = (sample_ + i) * kSampleNs;
      double snr = on->signal.snr_db - (at >= on->signal.fade_at ? kFadeDb : 0);
      // The modulator's level is 0.5 peak: 0.125 of power.
      const double amplitude = std::sqrt(noise_power_ * std::pow(10, snr / 10) / 0.125);
      double v = part_[i];
      if (band_.fading) {
        // Two paths 2 ms apart, each with its own drifting gain: the tones
        // fade apart (selective fading) and the whole signal swells (QSB).
        const float old = on->past[static_cast<size_t>(t + i) % lag];
        // The slot was read before this overwrites it, so `old` is the sample 16 places earlier,
        // or zero at the start.
        on->past[static_cast<size_t>(t + i) % lag] = part_[i];
        // Two independent paths of unit power add up to two; the root of one half brings the mean
        // power back to that without fading.
        v = std::sqrt(0.5) * (on->direct.at(t + i) * part_[i] + on->delayed.at(t + i) * old);
      }
      sum_[i] += static_cast<float>(amplitude * v);
    }
  }
  std::fill(ear_block_.begin(), ear_block_.end(), 0.0f);
  if (keyed_) transmit_block(ear_block_.data());
  sample_ += kBlock;
  // A station whose transmission has ended leaves the air.
  std::erase_if(on_air_, [](const std::unique_ptr<OnAir>& on) { return on->modulator.idle(); });
  // Stations on the air were rendered above even while we transmit, so they keep their pace
  // unheard. If transmit_block() has just ended the transmission, the receiver gets this same
  // block.
  if (keyed_) return;
  chars_.clear();
  receiver_.feed(sum_.data(), kBlock, &chars_);
  const double bit_ns = 1e9 / settings_.baud;
  for (const modem::Character& c : chars_) {
    // The sample is taken as the start of the stop bit: at 45.45 baud the start bit and five data
    // bits fill the 132 ms before it, and 1.5 stop bits the 33 ms after. The reported begin is
    // held to this block's start at the earliest.
    const int64_t stop = (rx_origin_ + c.sample) * kSampleNs;
    client_->heard(std::max<int64_t>(begin_ns, stop - std::llround(6 * bit_ns)), stop + std::llround(1.5 * bit_ns),
                   static_cast<unsigned char>(c.ch));
  }
}

void AudioBandAir::key_on(int64_t at) {
  advance(at);
  start_transmitter();
}

void AudioBandAir::start_transmitter() {
  keyed_ = true;
  ending_ = false;
  transcript_.clear();
  modulator_.key();
  tx_origin_ = sample_ - modulator_.position();
}

void AudioBandAir::abort(int64_t at) {
  advance(at);
  // What is left is rendered into part_ and thrown away without moving sample_, and its characters
  // are taken out so that the next transmission does not report them as sent.
  modulator_.stop();
  while (!modulator_.idle()) modulator_.render(part_.data(), kBlock);
  modem::Character dropped;
  while (modulator_.take_sent(&dropped)) {
  }
  keyed_ = ending_ = false;
  receiver_.reset();
  rx_origin_ = sample_ - receiver_.position();
}

void AudioBandAir::pull() {
  if (!ending_ && feed_modulator(*client_, modulator_, sample_ * kSampleNs) == AirClient::Next::kEnd) ending_ = true;
}

void AudioBandAir::transmit_block(float* ear) {
  pull();
  tx_origin_ = sample_ - modulator_.position();
  modulator_.render(part_.data(), kBlock);
  modem::Character sent;
  const double bit_ns = 1e9 / settings_.baud;
  while (modulator_.take_sent(&sent)) {
    const int64_t stop = (tx_origin_ + sent.sample) * kSampleNs;
    client_->sent(stop - std::llround(6 * bit_ns), stop + std::llround(1.5 * bit_ns),
                  static_cast<unsigned char>(sent.ch));
  }
  // Our signal at the band, through its noise.
  const double amplitude = std::sqrt(noise_power_ * std::pow(10, band_.our_snr_db / 10) / 0.125);
  const std::vector<float> noise = modem::noise(kBlock, kSampleRate, noise_power_, 0,
                                                ~seed_ * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(sample_));
  for (int i = 0; i < kBlock; ++i) ear[i] = static_cast<float>(amplitude * part_[i]) + noise[i];
  chars_.clear();
  ear_.feed(ear, kBlock, &chars_);
  for (const modem::Character& c : chars_)
    if (transcript_.size() < kTranscriptMax) transcript_.push_back(c.ch == '\r' || c.ch == '\n' ? ' ' : c.ch);
  if (ending_ && modulator_.idle()) end_transmission(block_end());
}

void AudioBandAir::end_transmission(int64_t at) {
  keyed_ = ending_ = false;
  // The band's copy to its last character: a little noise after our end.
  for (int64_t n = 0; n < kEarFlush; n += kBlock) {
    // These 30 blocks push the last characters through ear_; sample_ stays put, so they take no
    // time on the axis.
    const std::vector<float> noise = modem::noise(kBlock, kSampleRate, noise_power_, 0, ~seed_ + static_cast<uint64_t>(n));
    chars_.clear();
    ear_.feed(noise.data(), kBlock, &chars_);
    for (const modem::Character& c : chars_)
      if (transcript_.size() < kTranscriptMax) transcript_.push_back(c.ch == '\r' || c.ch == '\n' ? ' ' : c.ch);
  }
  ear_.reset();
  ear_origin_ = sample_ - ear_.position();
  receiver_.reset();
  // sample_ is still the start of the block in hand, which fits because work_block() goes on to
  // feed that block to the receiver unless another transmission follows.
  rx_origin_ = sample_ - receiver_.position();
  // This comes before transmitter_off() because start_transmitter() empties the transcript. The
  // stations listen at 170 Hz, not reversed, so with other settings they are told nothing.
  if (settings_.shift_hz == 170 && !settings_.reverse) stations_->on_operator_done(at, transcript_, settings_.mycall);
  if (client_->transmitter_off(at)) start_transmitter();
}

}  // namespace tnc
