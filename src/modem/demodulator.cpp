#include "modem/demodulator.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <optional>

#include "modem/downconverter.h"
#include "modem/ita2.h"
#include "modem/tuner.h"

namespace modem {
namespace {

using Complex = std::complex<double>;

constexpr int kBits = 7;  // start, five data bits, the first stop bit
constexpr double kCharBits = 7.5;
// Flywheel: how far one character's timing moves the phase and the period.
constexpr double kPhaseGain = 0.3;
constexpr double kPeriodGain = 0.03;
constexpr double kPeriodLimit = 0.03;  // of the nominal character period
// ATC: each channel's envelope has a peak tracker (the tone's level when
// on), quick to follow the envelope up and slow to come down, in bits.  The
// noise is the same in both channels (fading takes the tones, not the
// noise), so one floor follows the weaker envelope.
constexpr double kAttackBits = 0.5;
constexpr double kDecayBits = 8;
constexpr double kNoiseBits = 4;
// The trackers are noisy where the noise is strong, and there a plain
// difference of the envelopes decides better: ATC is weighed in by the
// ratio of the peaks to the floor, from none at kAtcFrom to full one above.
constexpr double kAtcFrom = 4.0;
// Squelch: the quality is a running average over characters, with some
// hysteresis.  A run of characters in one lock opens it at once when it is
// kRunMargin better than the squelch, and what it held back is printed then
// (up to kHeld codes, a run of shifts counted as one).
constexpr double kQualityWeight = 0.15;
constexpr double kHysteresis = 0.05;
constexpr double kRunMargin = 0.15;
constexpr size_t kHeld = 12;
// A character whose stronger tone stays under kFaded of a tone's level, or
// under kPresence times the noise floor, is noise after the signal has gone.
constexpr double kFaded = 0.5;
constexpr double kPresence = 1.8;
// Below this quality of a character (noise alone stays near 0.3) the
// flywheel lets go, so that a signal that starts out of noise is caught at
// its first start bit.
constexpr double kLockQuality = 0.38;
// A start or stop bit counts as clear this part of a tone's level away
// from the threshold.
constexpr double kHuntMargin = 0.3;
// Framing by phase: for each phase of the character period, how well stop
// bits come out mark and start bits space there (an average over the
// characters); the flywheel moves to a phase that does clearly better.
constexpr double kFramingWeight = 0.1;
constexpr double kResync = 0.4;

void track(double x, double attack, double decay, double* peak) {
  *peak += (x > *peak ? attack : decay) * (x - *peak);
}

// One tone's channel: mixed to zero frequency and filtered by the bit filter.
class ToneChannel {
 public:
  ToneChannel(BitFilter filter, int bit_samples) {
    if (filter == BitFilter::matched) {
      taps_.assign(bit_samples, 1.0 / bit_samples);
    } else {
      // Raised-cosine spectrum, roll-off 1: first zeros a baud away, spans
      // two bits either side.
      const int span = 2 * bit_samples;
      double sum = 0;
      for (int i = -span; i <= span; ++i) {
        const double t = static_cast<double>(i) / bit_samples;
        double h;
        if (i == 0)
          h = 1;
        else if (std::abs(std::abs(2 * t) - 1) < 1e-9)
          h = std::numbers::pi / 4 * std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
        else
          h = std::sin(std::numbers::pi * t) / (std::numbers::pi * t) * std::cos(std::numbers::pi * t) /
              (1 - 4 * t * t);
        taps_.push_back(h);
        sum += h;
      }
      for (double& h : taps_) h /= sum;
    }
    boxcar_ = filter == BitFilter::matched;
    history_.assign(2 * taps_.size(), Complex{});
  }

  // Samples from the output to the middle of what it shows.
  double delay() const { return (static_cast<double>(taps_.size()) - 1) / 2; }

  // One baseband sample at hz; the filtered envelope.
  double push(Complex z, double hz, double rate) {
    phase_ += hz / rate;
    phase_ -= std::floor(phase_);
    const Complex x = z * std::polar(1.0, -2 * std::numbers::pi * phase_);
    const size_t n = taps_.size();
    at_ = at_ == 0 ? n - 1 : at_ - 1;
    const Complex old = history_[at_];
    history_[at_] = history_[at_ + n] = x;
    if (boxcar_) {
      sum_ += (x - old) * taps_[0];
      // Rounding drifts a running sum: start it afresh now and then.
      if (++since_ == (1 << 16)) {
        since_ = 0;
        sum_ = 0;
        for (size_t i = 0; i < n; ++i) sum_ += history_[at_ + i] * taps_[0];
      }
      return std::abs(sum_);
    }
    Complex y{};
    for (size_t i = 0; i < n; ++i) y += history_[at_ + i] * taps_[i];
    return std::abs(y);
  }

 private:
  std::vector<double> taps_;
  std::vector<Complex> history_;
  bool boxcar_;
  size_t at_ = 0;
  int since_ = 0;
  Complex sum_{};
  double phase_ = 0;
};

}  // namespace

struct Demodulator::State {
  explicit State(const Settings& s);

  void push(Complex z, std::vector<Character>* out);
  void retune(std::vector<Character>* out);
  void process(Complex z, std::vector<Character>* out);
  double decision(int64_t index) const;
  double bit_value(double t0, int bit) const;
  double eye(double t0) const;
  double refine(double centre, int reach) const;
  // What decode() heard: a character; nothing (no signal there, or lost
  // framing); or the tones coming up out of the noise the lock began in.
  enum class Heard { character, nothing, onset };
  Heard decode(double t0, bool locked, std::vector<Character>* out);
  double judge(double a, double b);
  double hunt_margin() const { return kHuntMargin * std::max((mark_on + space_on) / 2 - noise_floor, 0.0); }

  Settings settings;
  Downconverter front;
  std::optional<Tuner> tuner;
  double rate, bit, period, nominal_period;
  int bit_samples;
  double mark0, space0, centre;  // baseband tones expected; their middle in audio
  double offset = 0;
  ToneChannel mark, space;
  double delay;  // channel delay in baseband samples

  std::vector<Complex> baseband;  // the last second, for a retune
  int64_t baseband_mask;
  int64_t replay_from = 0;  // after the last character printed
  bool fresh = true;        // the trackers start from the next envelopes
  std::vector<double> mark_level, space_level;  // the envelopes, a ring
  int64_t mask;
  int64_t count = 0;   // baseband samples
  int64_t input = 0;   // input samples
  int64_t origin = 0;  // the input sample at which this state began

  // ATC: each tone's level when on, and the noise in its channel when off.
  double mark_on = 0, space_on = 0, noise_floor = 0;
  double attack, decay, noise_weight;  // per baseband sample
  std::vector<double> decisions;  // ring, as mark_level

  // By phase in the character period, counted from the last character's
  // start, so that the phases stay put while the flywheel follows the baud.
  std::vector<double> framing;
  double anchor = 0;
  size_t phase_cell(double index) const;
  bool locked = false;
  int64_t scan = 1;
  double next_start = 0;
  int framing_errors = 0;

  // A code held back while the squelch is shut, with the level of the
  // stronger tone over its bits.
  struct Held {
    uint8_t code;
    int64_t sample;
    double level;
  };
  void hold(const Held& h);
  void release(std::vector<Character>* out);
  void emit(const Held& h, std::vector<Character>* out);

  // Only codes the squelch lets through move the shift: noise decoded while
  // it is shut must not leave the printer in figures.
  Ita2Decoder ita2;
  double quality = 0, char_quality = 0;
  bool open = false;
  int run = 0;  // characters in this lock
  double run_quality = 0, run_level = 0;
  std::vector<Held> held;  // of this run, while the squelch is shut
};

Demodulator::State::State(const Settings& s)
    : settings(s),
      front(s.sample_rate, (mark_tone(s) + space_tone(s)) / 2,
            s.shift_hz / 2 + s.afc_range_hz + 1.5 * s.baud + 20),
      rate(front.output_rate()),
      bit(rate / s.baud),
      bit_samples(std::max(2, static_cast<int>(std::lround(bit)))),
      mark(s.filter, bit_samples),
      space(s.filter, bit_samples) {
  centre = (mark_tone(s) + space_tone(s)) / 2;
  mark0 = mark_tone(s) - centre;
  space0 = space_tone(s) - centre;
  if (s.afc) tuner.emplace(rate, mark0, space0, s.baud, s.afc_range_hz);
  nominal_period = period = kCharBits * bit;
  framing.assign(static_cast<size_t>(std::lround(nominal_period)), 0.0);
  delay = mark.delay();
  int64_t size = 1;
  while (size < static_cast<int64_t>(16 * bit + 8 * delay + 256)) size *= 2;
  mask = size - 1;
  size = 1;
  while (size < static_cast<int64_t>(rate)) size *= 2;
  baseband.assign(size, Complex{});
  baseband_mask = size - 1;
  mark_level.assign(size, 0.0);
  space_level.assign(size, 0.0);
  decisions.assign(size, 0.0);
  attack = 1 - std::exp(-1 / (kAttackBits * bit));
  decay = 1 - std::exp(-1 / (kDecayBits * bit));
  noise_weight = 1 - std::exp(-1 / (kNoiseBits * bit));
  ita2.set_unshift_on_space(s.unshift_on_space);
}

double Demodulator::State::decision(int64_t index) const { return decisions[index & mask]; }

// Mark against space for one pair of envelopes, positive for mark.  With
// ATC, the log-likelihood of mark against space given each tone's level and
// its channel's noise (scaled to an envelope): a faded tone counts for less,
// and its threshold follows it down.
double Demodulator::State::judge(double a, double b) {
  if (fresh) mark_on = a, space_on = b, noise_floor = std::min(a, b), fresh = false;
  track(a, attack, decay, &mark_on);
  track(b, attack, decay, &space_on);
  noise_floor += noise_weight * (std::min(a, b) - noise_floor);
  if (!settings.atc) return a - b;
  const double floor = 0.02 * (mark_on + space_on) + 1e-30;
  const double wm = std::max(mark_on - noise_floor, floor), ws = std::max(space_on - noise_floor, floor);
  const double atc = (wm * (a - noise_floor - wm / 2) - ws * (b - noise_floor - ws / 2)) / ((wm + ws) / 2);
  const double ratio = (mark_on + space_on) / (2 * noise_floor + 1e-30);
  const double weight = std::clamp(ratio - kAtcFrom, 0.0, 1.0);
  return weight * atc + (1 - weight) * (a - b);
}

// The filter output at the middle of a bit of the character starting at t0.
double Demodulator::State::bit_value(double t0, int b) const {
  return decision(std::llround(t0 + (b + 0.5) * bit + delay));
}

// How open the character's eye is with this timing: start bit space, stop
// bit mark, data bits far from the threshold.
double Demodulator::State::eye(double t0) const {
  double sum = bit_value(t0, kBits - 1) - bit_value(t0, 0);
  for (int b = 1; b <= 5; ++b) sum += std::abs(bit_value(t0, b));
  return sum;
}

double Demodulator::State::refine(double centre_t, int reach) const {
  double best_t = centre_t, best = -1e300;
  for (int d = -reach; d <= reach; ++d) {
    const double e = eye(centre_t + d);
    if (e > best) best = e, best_t = centre_t + d;
  }
  return best_t;
}

void Demodulator::State::push(Complex z, std::vector<Character>* out) {
  baseband[count & baseband_mask] = z;
  if (tuner && tuner->push(z) && tuner->found()) {
    const double was = offset;
    offset = tuner->offset();
    if (std::abs(offset - was) > settings.baud / 2) return retune(out);
  }
  process(z, out);
}

// The signal has been found far from where the channels were tuned: what
// they heard since the last character printed is heard again, tuned, so
// that the first characters of a signal are not lost to the search.
void Demodulator::State::retune(std::vector<Character>* out) {
  const int64_t end = count + 1;  // the newest sample is in baseband already
  const int64_t from = std::max({replay_from, end - baseband_mask, int64_t{0}});
  mark = ToneChannel(settings.filter, bit_samples);
  space = ToneChannel(settings.filter, bit_samples);
  // The filters start full of what came before.
  const int64_t warm = std::max(std::max(replay_from, end - baseband_mask), from - 4 * bit_samples);
  for (int64_t i = warm; i < from; ++i) {
    mark.push(baseband[i & baseband_mask], mark0 + offset, rate);
    space.push(baseband[i & baseband_mask], space0 + offset, rate);
  }
  fresh = true;
  locked = false;
  held.clear();
  // What is heard again must earn the squelch again.
  open = false;
  quality = std::min(quality, kLockQuality);
  count = from;
  scan = from + 1;
  while (count < end) process(baseband[count & baseband_mask], out);
}

void Demodulator::State::process(Complex z, std::vector<Character>* out) {
  const double a = mark.push(z, mark0 + offset, rate), b = space.push(z, space0 + offset, rate);
  mark_level[count & mask] = a;
  space_level[count & mask] = b;
  decisions[count & mask] = judge(a, b);
  const int64_t start_back = std::llround((kBits - 1) * bit);
  if (count > start_back) {
    double& cell = framing[phase_cell(static_cast<double>(count))];
    // Scaled by the tones' level; where the trackers lag the envelopes (out
    // of digital silence they start from nothing) by the decisions
    // themselves, so that no score exceeds one.
    const double now = decisions[count & mask], back = decisions[(count - start_back) & mask];
    const double score = (now - back) / std::max(mark_on + space_on, std::abs(now) + std::abs(back) + 1e-30);
    cell += kFramingWeight * (score - cell);
  }
  ++count;

  const int64_t newest = count - 1;
  const int reach_locked = std::max(1, bit_samples / 3), reach_hunt = std::max(1, bit_samples / 2);
  for (;;) {
    if (locked) {
      if (static_cast<double>(newest) < next_start + (kBits - 0.5) * bit + delay + reach_locked + 1) return;
      const double predicted = next_start;
      const int64_t cells = static_cast<int64_t>(framing.size());
      const int64_t here = static_cast<int64_t>(phase_cell(predicted + (kBits - 0.5) * bit + delay));
      const int64_t best = std::max_element(framing.begin(), framing.end()) - framing.begin();
      const int64_t shift = (best - here + cells + cells / 2) % cells - cells / 2;
      if (std::abs(shift) > bit / 2 && framing[best] > framing[here] + kResync) {
        // Counted from the new phase, the best cell becomes this one.
        const double moved = static_cast<double>(shift) * period / static_cast<double>(cells);
        next_start += moved;
        anchor += moved;
        std::rotate(framing.begin(), framing.begin() + (shift + cells) % cells, framing.end());
        continue;
      }
      const double found = refine(predicted, reach_locked);
      const double error = found - predicted;
      const double t0 = predicted + kPhaseGain * error;
      period = std::clamp(period + kPeriodGain * error, nominal_period * (1 - kPeriodLimit),
                          nominal_period * (1 + kPeriodLimit));
      const Heard heard = decode(t0, true, out);
      if (heard == Heard::nothing) {
        locked = false;
        scan = std::max<int64_t>(scan, std::llround(predicted + delay));
      } else if (heard == Heard::onset) {
        // The signal's first start bit may lie a little before this one:
        // from the last bits of the character before, which was noise.
        locked = false;
        scan = std::max<int64_t>(scan, std::llround(t0 - 2 * bit + delay));
      } else if (char_quality < kLockQuality) {
        locked = false;
        scan = std::max<int64_t>(scan, std::llround(t0 + (kBits - 1) * bit + delay));
      } else {
        anchor = t0;
        next_start = t0 + period;
      }
      continue;
    }
    // Hunting: a fall from mark to space is a start bit's edge.
    while (scan <= newest) {
      if (scan - 1 < newest - mask / 2) scan = newest - mask / 2 + 1;
      if (decision(scan - 1) > 0 && decision(scan) <= 0) {
        const double edge = static_cast<double>(scan) - delay;
        if (static_cast<double>(newest) < edge + (kBits - 0.5) * bit + delay + reach_hunt + 1) return;
        const double t0 = refine(edge, reach_hunt);
        ++scan;
        // A clear start and stop, not a noise edge or an edge inside a character.
        const double margin = hunt_margin();
        if (bit_value(t0, 0) < -margin && bit_value(t0, kBits - 1) > margin &&
            decode(t0, false, out) == Heard::character) {
          locked = true;
          period = nominal_period;
          anchor = t0;
          next_start = t0 + period;
          break;
        }
      } else {
        ++scan;
      }
    }
    if (!locked) return;
  }
}

size_t Demodulator::State::phase_cell(double index) const {
  double phase = (index - anchor) / period;
  phase -= std::floor(phase);
  return std::min(framing.size() - 1, static_cast<size_t>(phase * static_cast<double>(framing.size())));
}

// Decides the character at t0; false when the signal is not there (the
// line idles in mark, or the framing keeps failing).
Demodulator::State::Heard Demodulator::State::decode(double t0, bool was_locked, std::vector<Character>* out) {
  double values[kBits];
  bool all_mark = true;
  for (int b = 0; b < kBits; ++b) {
    const int64_t at = std::llround(t0 + (b + 0.5) * bit + delay);
    values[b] = decision(at);
    all_mark = all_mark && values[b] > 0;
  }
  if (was_locked) {
    // A start bit that is plainly mark: the line idles, or the flywheel
    // holds a phase that was never the signal's.
    if (all_mark || values[0] > hunt_margin()) return Heard::nothing;
    framing_errors = values[kBits - 1] > 0 ? 0 : framing_errors + 1;
    if (framing_errors >= 2) {
      framing_errors = 0;
      return Heard::nothing;
    }
  }

  // The quality: how far apart the two tones stand at the bits' middles.
  // The presence: how near the stronger one stays to the level of a tone.
  double spread = 0, strongest = 0;
  for (int b = 0; b < kBits; ++b) {
    const int64_t at = std::llround(t0 + (b + 0.5) * bit + delay);
    const double a = mark_level[at & mask], s = space_level[at & mask];
    spread += std::abs(a - s) / (a + s + 1e-30);
    strongest += std::max(a, s);
  }
  const double level = strongest / kBits;
  if (level < kFaded * (mark_on + space_on) / 2 || level < kPresence * noise_floor) {
    // The signal has gone: shut at once rather than print the noise after it.
    open = false;
    quality = std::min(quality, kLockQuality);
    held.clear();
    return Heard::nothing;
  }
  if (was_locked && !open && kFaded * level > run_level / run) {
    // Far stronger than the characters before it in this lock, which the
    // squelch has not let through: those were noise, and the lock's timing
    // is theirs, not the signal's.  Its characters are found afresh.
    held.clear();
    return Heard::onset;
  }
  char_quality = spread / kBits;
  quality += kQualityWeight * (char_quality - quality);
  if (!was_locked) run = 0, run_quality = 0, run_level = 0, held.clear();
  ++run;
  run_quality += char_quality;
  run_level += level;
  // A character alone (the first of a lock, or noise after a signal) needs
  // to be clearly good by itself; a run of them opens on its own quality.
  const double squelch = settings.squelch;
  const bool steady = quality >= squelch - (open ? kHysteresis : 0);
  open = squelch == 0 || (steady && (run >= 2 || char_quality >= squelch + kRunMargin)) ||
         (run >= 2 && run_quality / run >= squelch + kRunMargin);

  int code = 0;
  for (int b = 1; b <= 5; ++b)
    if (values[b] > 0) code |= 1 << (b - 1);
  const double stop = (t0 + 6 * bit) * front.decimation() + (front.decimation() - 1) - front.delay();
  const Held h{static_cast<uint8_t>(code), origin + std::max<int64_t>(0, std::llround(stop)), level};
  if (!open) {
    hold(h);
  } else {
    release(out);
    emit(h, out);
    replay_from = std::llround(t0 + kCharBits * bit);
  }
  return Heard::character;
}

void Demodulator::State::hold(const Held& h) {
  auto is_shift = [](uint8_t code) { return code == kItaFigs || code == kItaLtrs; };
  if (is_shift(h.code) && !held.empty() && is_shift(held.back().code))
    held.back() = h;  // the last of a run of shifts is the one in force
  else if (held.size() < kHeld)
    held.push_back(h);
}

// The squelch has opened: what it held back is printed, except what came
// before the signal.  While the squelch was shut the trackers followed the
// noise; they know the tones' level now, and codes far under it at the head
// of the run were decided in the noise that the run locked from.
void Demodulator::State::release(std::vector<Character>* out) {
  const double tone = (mark_on + space_on) / 2;
  size_t first = 0;
  while (first < held.size() && held[first].level < kFaded * tone) ++first;
  for (size_t i = first; i < held.size(); ++i) emit(held[i], out);
  held.clear();
}

void Demodulator::State::emit(const Held& h, std::vector<Character>* out) {
  const int ch = ita2.decode(h.code);
  if (ch >= 0) out->push_back(Character{static_cast<char>(ch), h.sample});
}

Demodulator::Demodulator(const Settings& settings) : state_(std::make_unique<State>(settings)) {}
Demodulator::~Demodulator() = default;

void Demodulator::configure(const Settings& settings) {
  const int64_t input = state_->input;
  state_ = std::make_unique<State>(settings);
  state_->input = state_->origin = input;
}

void Demodulator::reset() { configure(state_->settings); }

void Demodulator::feed(const float* samples, size_t n, std::vector<Character>* out) {
  State& s = *state_;
  Complex z;
  for (size_t i = 0; i < n; ++i) {
    if (s.front.push(samples[i], &z)) s.push(z, out);
  }
  s.input += static_cast<int64_t>(n);
}

int64_t Demodulator::position() const { return state_->input; }
double Demodulator::mark_hz() const { return state_->centre + state_->mark0 + state_->offset; }
double Demodulator::space_hz() const { return state_->centre + state_->space0 + state_->offset; }
double Demodulator::quality() const { return state_->quality; }
bool Demodulator::open() const { return state_->open; }

}  // namespace modem
