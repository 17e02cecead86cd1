#include "modem/demodulator.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <optional>

#include "modem/atc.h"
#include "modem/downconverter.h"
#include "modem/flywheel.h"
#include "modem/ita2.h"
#include "modem/squelch.h"
#include "modem/tone_channel.h"
#include "modem/tuner.h"

namespace modem {
namespace {

using Complex = std::complex<double>;

constexpr int kBits = 7;  // start, five data bits, the first stop bit
constexpr double kCharBits = 7.5;
// A character whose stronger tone stays under kPresence times the noise
// floor is noise after the signal has gone.
constexpr double kPresence = 1.8;
// A start or stop bit counts as clear this part of a tone's level away
// from the threshold.
constexpr double kHuntMargin = 0.3;
// How long the squelch stays shut before the station counts as gone and
// the tuner looks for a signal afresh.
constexpr double kLetGoSeconds = 3;
// A signal at our shift keys both tones: the weaker's level over the floor
// is at least this part of the stronger's.  One tone of a signal elsewhere
// does not open the squelch.
constexpr double kBothTones = 0.35;

// std::llround without the call into libm, for the sample indices taken
// many times a character: the same result for any index.
int64_t nearest(double x) {
  const int64_t r = static_cast<int64_t>(x);
  const double rest = x - static_cast<double>(r);  // exact
  if (rest >= 0.5) return r + 1;
  if (rest <= -0.5) return r - 1;
  return r;
}

}  // namespace

struct Demodulator::State {
  explicit State(const Settings& s);

  void push(Complex z, std::vector<Character>* out);
  void retune(std::vector<Character>* out);
  void process(Complex z, std::vector<Character>* out);
  double decision(int64_t index) const { return decisions[index & mask]; }
  double bit_value(double t0, int bit) const;
  double eye(double t0) const;
  double refine(double centre, int reach) const;
  // What decode() heard: a character; nothing (no signal there, or lost
  // framing); or the tones coming up out of the noise the lock began in.
  enum class Heard { character, nothing, onset };
  Heard decode(double t0, bool locked, std::vector<Character>* out);
  double hunt_margin() const { return kHuntMargin * std::max(atc.tone() - atc.noise_floor(), 0.0); }

  Settings settings;
  Downconverter front;
  std::optional<Tuner> tuner;
  // The tuner tracks while the squelch has been open within let_go samples.
  int64_t last_open, let_go;
  double rate, bit;
  int bit_samples;
  double mark0, space0, centre;  // baseband tones expected; their middle in audio
  double offset = 0;
  ToneChannel mark, space;
  double delay;  // channel delay in baseband samples
  int64_t start_back;  // a character's start bit from its stop bit

  std::vector<float> clean;         // a block fed, its samples that are not numbers replaced
  std::vector<Complex> decimated;   // a block's baseband
  std::vector<Complex> baseband;  // the last second, for a retune
  int64_t baseband_mask;
  int64_t replay_from = 0;  // after the last character printed
  std::vector<double> mark_level, space_level, decisions;  // rings
  int64_t mask;
  int64_t count = 0;   // baseband samples
  int64_t input = 0;   // input samples
  int64_t origin = 0;  // the input sample at which this state began

  Atc atc;
  Flywheel flywheel;
  int64_t scan = 1;  // where the hunt for a start bit's edge goes on
  Squelch squelch;
  std::vector<Squelch::Code> released;
  // Only codes the squelch lets through move the shift: noise decoded while
  // it is shut must not leave the printer in figures.
  Ita2Decoder ita2;
};

Demodulator::State::State(const Settings& s)
    : settings(s),
      front(s.sample_rate, (mark_tone(s) + space_tone(s)) / 2,
            s.shift_hz / 2 + s.afc_range_hz + 1.5 * s.baud + 20),
      rate(front.output_rate()),
      bit(rate / s.baud),
      bit_samples(std::max(2, static_cast<int>(std::lround(bit)))),
      mark(s.filter, bit_samples),
      space(s.filter, bit_samples),
      atc(bit, s.atc),
      flywheel(kCharBits * bit),
      squelch(s.squelch) {
  centre = (mark_tone(s) + space_tone(s)) / 2;
  mark0 = mark_tone(s) - centre;
  space0 = space_tone(s) - centre;
  if (s.afc) tuner.emplace(rate, mark0, space0, s.baud, s.afc_range_hz);
  let_go = std::llround(kLetGoSeconds * rate);
  last_open = -let_go;
  delay = mark.delay();
  start_back = nearest((kBits - 1) * bit);
  int64_t size = 1;
  while (size < static_cast<int64_t>(16 * bit + 8 * delay + 256)) size *= 2;
  mask = size - 1;
  size = 1;
  while (size < static_cast<int64_t>(rate)) size *= 2;
  baseband.assign(size, Complex{});
  baseband_mask = size - 1;
  mark_level.assign(mask + 1, 0.0);
  space_level.assign(mask + 1, 0.0);
  decisions.assign(mask + 1, 0.0);
  ita2.set_unshift_on_space(s.unshift_on_space);
}

// The filter output at the middle of a bit of the character starting at t0.
double Demodulator::State::bit_value(double t0, int b) const {
  return decision(nearest(t0 + (b + 0.5) * bit + delay));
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
  if (squelch.open()) last_open = count;
  if (tuner && tuner->push(z, count - last_open < let_go) && tuner->found()) {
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
  atc.restart();
  flywheel.unlock();
  // What is heard again must earn the squelch again.
  squelch.shut();
  count = from;
  scan = from + 1;
  while (count < end) process(baseband[count & baseband_mask], out);
}

void Demodulator::State::process(Complex z, std::vector<Character>* out) {
  const double a = mark.push(z, mark0 + offset, rate), b = space.push(z, space0 + offset, rate);
  mark_level[count & mask] = a;
  space_level[count & mask] = b;
  ++count;
  const std::optional<double> judged = atc.judge(a, b);
  if (!judged) return;
  // The newest sample decided.
  const int64_t newest = count - 1 - atc.lag();
  decisions[newest & mask] = *judged;
  if (newest > start_back) {
    // Scaled by the tones' level; where the trackers lag the envelopes (out
    // of digital silence they start from nothing) by the decisions
    // themselves, so that no score exceeds one.
    const double now = decisions[newest & mask], back = decisions[(newest - start_back) & mask];
    flywheel.score(static_cast<double>(newest),
                   (now - back) / std::max(atc.mark_on() + atc.space_on(), std::abs(now) + std::abs(back) + 1e-30));
  }

  const int reach_locked = std::max(1, bit_samples / 3), reach_hunt = std::max(1, bit_samples / 2);
  for (;;) {
    if (flywheel.locked()) {
      const double predicted = flywheel.next_start();
      if (static_cast<double>(newest) < predicted + (kBits - 0.5) * bit + delay + reach_locked + 1) return;
      if (flywheel.resync(predicted + (kBits - 0.5) * bit + delay, bit / 2)) continue;
      const double t0 = flywheel.follow(refine(predicted, reach_locked));
      const Heard heard = decode(t0, true, out);
      if (heard == Heard::nothing) {
        flywheel.unlock();
        scan = std::max<int64_t>(scan, nearest(predicted + delay));
      } else if (heard == Heard::onset) {
        // The signal's first start bit may lie a little before this one:
        // from the last bits of the character before, which was noise.
        flywheel.unlock();
        scan = std::max<int64_t>(scan, nearest(t0 - 2 * bit + delay));
      } else if (squelch.last() < kLockQuality) {
        flywheel.unlock();
        scan = std::max<int64_t>(scan, nearest(t0 + (kBits - 1) * bit + delay));
      } else {
        flywheel.next(t0);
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
          flywheel.lock(t0);
          break;
        }
      } else {
        ++scan;
      }
    }
    if (!flywheel.locked()) return;
  }
}

// Decides the character at t0; nothing when the signal is not there (the
// line idles in mark, or the framing keeps failing).
Demodulator::State::Heard Demodulator::State::decode(double t0, bool was_locked, std::vector<Character>* out) {
  double values[kBits];
  bool all_mark = true;
  for (int b = 0; b < kBits; ++b) {
    const int64_t at = nearest(t0 + (b + 0.5) * bit + delay);
    values[b] = decision(at);
    all_mark = all_mark && values[b] > 0;
  }
  // The quality: how far apart the two tones stand at the bits' middles.
  // The presence: how near the stronger one stays to the level of a tone.
  // Each tone's level where its bits are decided, for both tones keyed.
  double spread = 0, strongest = 0, keyed[2] = {0, 0};
  int keyed_bits[2] = {0, 0};
  for (int b = 0; b < kBits; ++b) {
    const int64_t at = nearest(t0 + (b + 0.5) * bit + delay);
    const double a = mark_level[at & mask], s = space_level[at & mask];
    spread += std::abs(a - s) / (a + s + 1e-30);
    strongest += std::max(a, s);
    const int is_mark = values[b] > 0;
    keyed[is_mark] += is_mark ? a : s;
    ++keyed_bits[is_mark];
  }
  const double level = strongest / kBits;
  // Asked before the bits are: a signal that ends with its line idling in
  // mark must shut the squelch as one that ends in a space does.
  if (level < kFaded * (atc.mark_on() + atc.space_on()) / 2 || level < kPresence * atc.noise_floor()) {
    // The signal has gone: shut at once rather than print the noise after it.
    squelch.shut();
    return Heard::nothing;
  }
  if (was_locked) {
    // A start bit that is plainly mark: the line idles, or the flywheel
    // holds a phase that was never the signal's.
    if (all_mark || values[0] > hunt_margin()) return Heard::nothing;
    if (flywheel.framing_lost(values[kBits - 1] > 0)) return Heard::nothing;
  }
  // Far stronger than the characters before it in this lock: those were
  // noise, and the lock's timing is theirs, not the signal's.  Its
  // characters are found afresh.
  if (was_locked && squelch.onset(level)) return Heard::onset;

  int code = 0;
  for (int b = 1; b <= 5; ++b)
    if (values[b] > 0) code |= 1 << (b - 1);
  const double stop = (t0 + 6 * bit) * front.decimation() + (front.decimation() - 1) - front.delay();
  const Squelch::Code c{static_cast<uint8_t>(code), origin + std::max<int64_t>(0, nearest(stop)), level};
  released.clear();
  // Both over the lock's trackers, and in this character's own bits: a
  // noise peak in one channel can lift its tracker for a moment.
  const auto both_keyed = [&](double one, double other) {
    return std::min(one, other) - atc.noise_floor() >= kBothTones * (std::max(one, other) - atc.noise_floor());
  };
  const bool both = both_keyed(atc.mark_on(), atc.space_on()) && keyed_bits[0] > 0 && keyed_bits[1] > 0 &&
                    both_keyed(keyed[1] / keyed_bits[1], keyed[0] / keyed_bits[0]);
  if (squelch.character(c, spread / kBits, !was_locked, atc.tone(), both, &released)) {
    for (const Squelch::Code& r : released) {
      const int ch = ita2.decode(r.code);
      if (ch >= 0) out->push_back(Character{static_cast<char>(ch), r.sample});
    }
    replay_from = nearest(t0 + kCharBits * bit);
  }
  return Heard::character;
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
  size_t bad = 0;
  for (size_t i = 0; i < n; ++i) bad += !std::isfinite(samples[i]);
  if (bad > 0) {
    s.clean.assign(samples, samples + n);
    for (float& x : s.clean)
      if (!std::isfinite(x)) x = 0;
    samples = s.clean.data();
    replaced_ += static_cast<int64_t>(bad);
  }
  s.decimated.resize(n / static_cast<size_t>(s.front.decimation()) + 1);
  const size_t m = s.front.push(samples, n, s.decimated.data());
  for (size_t i = 0; i < m; ++i) s.push(s.decimated[i], out);
  s.input += static_cast<int64_t>(n);
}

int64_t Demodulator::position() const { return state_->input; }
double Demodulator::mark_hz() const { return state_->centre + state_->mark0 + state_->offset; }
double Demodulator::space_hz() const { return state_->centre + state_->space0 + state_->offset; }
double Demodulator::quality() const { return state_->squelch.quality(); }
bool Demodulator::open() const { return state_->squelch.open(); }

}  // namespace modem
