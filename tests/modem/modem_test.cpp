// The modem end to end: modulator -> simulated channel -> demodulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "modem/channel.h"
#include "modem/demodulator.h"
#include "modem/modulator.h"
#include "modem/multi_decoder.h"

namespace {

constexpr const char* kQso = "RYRY CQ CQ DE JA1ABC JA1ABC K\rJA1ABC DE W1AW 599 001 001 BK\r";

// The whole transmission of text, with a second of quiet before and after.
std::vector<float> transmit(const std::string& text, const modem::Settings& s) {
  modem::Modulator modulator(s);
  std::vector<float> audio(static_cast<size_t>(s.sample_rate), 0.0f);
  modulator.send(text);
  modulator.end();
  std::vector<float> block(1000);
  while (!modulator.idle()) {
    modulator.render(block.data(), block.size());
    audio.insert(audio.end(), block.begin(), block.end());
  }
  audio.insert(audio.end(), static_cast<size_t>(s.sample_rate), 0.0f);
  return audio;
}

std::vector<modem::Character> receive_characters(const std::vector<float>& audio, const modem::Settings& s) {
  modem::Demodulator demodulator(s);
  std::vector<modem::Character> out;
  // Odd blocks, as a sound card delivers them.
  for (size_t at = 0; at < audio.size(); at += 333)
    demodulator.feed(audio.data() + at, std::min<size_t>(333, audio.size() - at), &out);
  return out;
}

std::string receive(const std::vector<float>& audio, const modem::Settings& s) {
  std::string text;
  for (const auto& c : receive_characters(audio, s)) text += c.ch;
  return text;
}

// What a receiver prints of text: capitals, CR as CR LF.
std::string printed(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (c == '\r') out += '\n';
  }
  return out;
}

size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1), next(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    next[0] = i;
    for (size_t j = 1; j <= b.size(); ++j)
      next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] != b[j - 1])});
    std::swap(row, next);
  }
  return row[b.size()];
}

double cer_percent(const std::string& sent, const std::string& got) {
  return 100.0 * static_cast<double>(edit_distance(printed(sent), got)) / static_cast<double>(printed(sent).size());
}

std::string long_text(size_t n) {
  const std::string words[] = {"CQ", "TEST", "DE", "JA1ABC", "599", "001", "UR", "RST", "QTH", "TOKYO", "73", "K"};
  std::string text;
  for (size_t i = 0; text.size() < n; ++i) text += words[(i * 7 + i / 3) % 12] + " ";
  return text;
}

// Goertzel power of one tone over a stretch of samples.
double tone_power(const std::vector<float>& x, size_t from, size_t to, double hz, double rate) {
  const double w = 2 * std::numbers::pi * hz / rate, c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = from; i < to; ++i) {
    const double s0 = x[i] + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

TEST(Modulator, KeysItaCodesOnTheToneAndTimelineItReports) {
  modem::Settings s;
  s.lead_in_ms = 100;
  modem::Modulator modulator(s);
  EXPECT_TRUE(modulator.idle());
  modulator.send("RY");  // LTRS, then R = 01010 and Y = 10101 from the lowest bit
  modulator.end();
  std::vector<float> audio(20000);
  modulator.render(audio.data(), audio.size());
  EXPECT_TRUE(modulator.idle());

  const double bit = 8000 / 45.45, lead = 800;
  EXPECT_EQ(modulator.start_sample(), 0);
  EXPECT_EQ(modulator.end_sample(), std::llround(lead + 3 * 7.5 * bit));
  // The tone in the middle of the lead-in and of each code's start bit,
  // five data bits and first stop bit: mark 2125 Hz, space 2295 Hz.
  const std::string bits = std::string("M") + "SMMMMMM" + "SSMSMSM" + "SMSMSMM";
  std::vector<double> middles = {lead / 2};
  for (int code = 0; code < 3; ++code)
    for (int b = 0; b < 7; ++b) middles.push_back(lead + code * 7.5 * bit + (b + 0.5) * bit);
  ASSERT_EQ(middles.size(), bits.size());
  for (size_t i = 0; i < bits.size(); ++i) {
    SCOPED_TRACE("bit " + std::to_string(i));
    const size_t from = static_cast<size_t>(middles[i] - bit / 4), to = static_cast<size_t>(middles[i] + bit / 4);
    const double mark = tone_power(audio, from, to, 2125, 8000), space = tone_power(audio, from, to, 2295, 8000);
    EXPECT_GT(bits[i] == 'M' ? mark : space, 20 * (bits[i] == 'M' ? space : mark));
  }
  // Continuous phase, level as set, silence once idle.
  float peak = 0, jump = 0;
  for (size_t i = 1; i < audio.size(); ++i) {
    peak = std::max(peak, std::abs(audio[i]));
    jump = std::max(jump, std::abs(audio[i] - audio[i - 1]));
  }
  EXPECT_NEAR(peak, s.level, 0.01);
  EXPECT_LT(jump, s.level * 2 * std::numbers::pi * 2295 / 8000 * 1.01);
  EXPECT_TRUE(std::all_of(audio.begin() + modulator.end_sample() + 45, audio.end(), [](float v) { return v == 0; }));

  modem::Character c;
  std::string sent;
  std::vector<int64_t> stops;
  while (modulator.take_sent(&c)) sent += c.ch, stops.push_back(c.sample);
  EXPECT_EQ(sent, "RY");
  ASSERT_EQ(stops.size(), 2u);
  EXPECT_EQ(stops[0], std::llround(lead + 7.5 * bit + 6 * bit));
}

TEST(Modulator, IdlesInLettersWhileKeyedAndStopsAfterTheCharacterOnTheAir) {
  modem::Settings s;
  s.lead_in_ms = 0;
  modem::Modulator modulator(s);
  modulator.key();
  EXPECT_FALSE(modulator.idle());
  std::vector<float> audio(8000);  // a second: LTRS idles
  modulator.render(audio.data(), audio.size());
  EXPECT_FALSE(modulator.idle());
  EXPECT_EQ(modulator.end_sample(), modem::kNoSample);
  EXPECT_EQ(modulator.send("CQ CQ CQ"), 8u);
  EXPECT_EQ(modulator.send("~{}"), 0u);  // not carried, not queued
  modulator.stop();
  EXPECT_EQ(modulator.queued(), 0u);
  const int64_t end = modulator.end_sample();
  EXPECT_LE(end - modulator.position(), std::llround(2 * 7.5 * 8000 / 45.45));
  std::vector<float> rest(4000);
  modulator.render(rest.data(), rest.size());
  EXPECT_TRUE(modulator.idle());
  modem::Character c;
  EXPECT_FALSE(modulator.take_sent(&c));  // only LTRS went out

  // Text after the end goes out in a transmission of its own.
  modulator.send("K");
  modulator.end();
  const int64_t second = modulator.start_sample();
  EXPECT_GE(second, end);
  modulator.render(rest.data(), rest.size());
  ASSERT_TRUE(modulator.take_sent(&c));
  EXPECT_EQ(c.ch, 'K');
}

TEST(Modem, CleanSignalAtEverySpeedAndShiftDecodesWithoutError) {
  for (double baud : {10.0, 45.45, 50.0, 75.0, 100.0}) {
    for (double shift : {170.0, 200.0, 425.0, 850.0}) {
      for (modem::BitFilter filter : {modem::BitFilter::matched, modem::BitFilter::nyquist}) {
        SCOPED_TRACE(std::to_string(baud) + " baud, " + std::to_string(shift) + " Hz" +
                     (filter == modem::BitFilter::nyquist ? ", Nyquist" : ""));
        modem::Settings s;
        s.baud = baud;
        s.shift_hz = shift;
        s.filter = filter;
        ASSERT_EQ(modem::settings_error(s), "");
        modem::Channel c;
        c.snr_db = 20;
        EXPECT_EQ(receive(modem::pass(transmit(kQso, s), s.sample_rate, c), s), printed(kQso));
      }
    }
  }
}

TEST(Modem, FindsAndFollowsTheSignalOffTheExpectedTonesAndSpeed) {
  const struct {
    double offset_hz, baud_error_pct, snr_db;
    bool afc;
    double max_cer;
  } cases[] = {
      // Near the edge of the search a character may go before the signal is found.
      {0, 0, 0, true, 0},      {50, 0, 0, true, 0},    {-50, 0, 0, true, 0},     {90, 0, 0, true, 0.5},
      {-90, 0, 0, true, 0.5},  {0, 1, 0, true, 0},     {0, -1, 0, true, 0},      {50, 0.5, -5, true, 1.5},
      {-30, -0.5, -5, true, 1.5},
      {60, 0, 10, false, 100},  // without AFC the same signal is lost
  };
  const std::string text = long_text(400);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset_hz) + " Hz, " + std::to_string(c.baud_error_pct) + " %, " +
                 std::to_string(c.snr_db) + " dB" + (c.afc ? "" : ", no AFC"));
    modem::Settings tx, rx;
    tx.baud *= 1 + c.baud_error_pct / 100;
    rx.afc = c.afc;
    modem::Channel channel;
    channel.snr_db = c.snr_db;
    channel.offset_hz = c.offset_hz;
    channel.seed = 3;
    modem::Demodulator demodulator(rx);
    std::vector<modem::Character> out;
    const std::vector<float> audio = modem::pass(transmit(text, tx), 8000, channel);
    demodulator.feed(audio.data(), audio.size(), &out);
    std::string got;
    for (const auto& ch : out) got += ch.ch;
    const double cer = cer_percent(text, got);
    if (c.afc) {
      EXPECT_LE(cer, c.max_cer);
      EXPECT_NEAR(demodulator.mark_hz(), 2125 + c.offset_hz, 8);
      EXPECT_NEAR(demodulator.space_hz() - demodulator.mark_hz(), 170, 0.01);
    } else {
      EXPECT_GT(cer, 50);
    }
  }
}

TEST(Modem, ReverseAndUnshiftOnSpaceAsSet) {
  const struct {
    bool tx_reverse, rx_reverse, figs_after_space, usos;
    const char* printed;
  } cases[] = {
      {true, true, true, true, "599 001 K"},
      {false, false, true, true, "599 001 K"},
      {false, false, false, false, "599 001 K"},
      {false, false, false, true, "599 PPQ K"},  // a sender that does not shift again
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.printed) + (c.tx_reverse ? " reverse" : ""));
    modem::Settings tx, rx;
    tx.reverse = c.tx_reverse;
    rx.reverse = c.rx_reverse;
    tx.figs_after_space = c.figs_after_space;
    rx.unshift_on_space = c.usos;
    EXPECT_EQ(receive(transmit("599 001 K", tx), rx), c.printed);
  }
  // Reverse on one side only: the tones mean the opposite, nothing right.
  modem::Settings tx, rx;
  tx.reverse = true;
  EXPECT_NE(receive(transmit("599 001 K", tx), rx), "599 001 K");
}

TEST(Modem, ReportsEachCharacterAtItsStopBit) {
  modem::Settings s;
  modem::Modulator modulator(s);
  modulator.send("TEST DE JA1ABC");
  modulator.end();
  std::vector<float> audio(200000);
  modulator.render(audio.data(), audio.size());
  std::vector<modem::Character> sent;
  modem::Character c;
  while (modulator.take_sent(&c)) sent.push_back(c);
  const std::vector<modem::Character> got = receive_characters(audio, s);
  ASSERT_EQ(got.size(), sent.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].ch, sent[i].ch);
    EXPECT_NEAR(static_cast<double>(got[i].sample), static_cast<double>(sent[i].sample), 8000 * 0.003);
  }
}

TEST(Modem, NoiseAndFadingCostFewCharacters) {
  const struct {
    double snr_db;
    bool fading, atc;
    double max_cer;
  } cases[] = {
      {-3, false, true, 0.5},
      {-6, false, true, 2},
      {5, true, true, 4},
      {5, true, false, 8},
  };
  const std::string text = long_text(600);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.snr_db) + " dB" + (c.fading ? ", fading" : "") + (c.atc ? "" : ", no ATC"));
    modem::Settings s;
    s.atc = c.atc;
    modem::Channel channel;
    channel.snr_db = c.snr_db;
    channel.fading = c.fading;
    channel.seed = 5;
    EXPECT_LE(cer_percent(text, receive(modem::pass(transmit(text, s), 8000, channel), s)), c.max_cer);
  }
}

TEST(Modem, SquelchKeepsNoiseFromPrintingAndOpensForASignal) {
  const std::vector<float> hiss = modem::noise(8000 * 120, 8000, 0.125, 0, 9);
  modem::Settings shut, open;
  open.squelch = 0;
  EXPECT_EQ(receive(hiss, shut), "");
  EXPECT_GT(receive(hiss, open).size(), 100u);  // what the squelch keeps back

  // A signal after the noise opens it from its first character; after the
  // signal it shuts again.
  std::vector<float> audio = modem::noise(8000 * 5, 8000, 0.125, 10, 4);
  const std::vector<float> signal = modem::pass(transmit(kQso, shut), 8000, modem::Channel{.snr_db = 10});
  audio.insert(audio.end(), signal.begin(), signal.end());
  const std::vector<float> after = modem::noise(8000 * 5, 8000, 0.125, 10, 6);
  audio.insert(audio.end(), after.begin(), after.end());
  EXPECT_EQ(receive(audio, shut), printed(kQso));

  // A weak signal: nothing after its last character.
  const std::string text = long_text(300) + "BK";
  for (uint64_t seed : {1, 2, 3}) {
    SCOPED_TRACE(seed);
    const std::string got = receive(modem::pass(transmit(text, shut), 8000, {.snr_db = -6, .seed = seed}), shut);
    EXPECT_EQ(got.substr(got.size() - 3), " BK");
  }
}

TEST(Modem, ASignalAfterNoiseOrDigitalSilencePrintsFromItsFirstCharacterOnly) {
  // Noise first: a lock formed in it must neither print its characters nor
  // time the signal's first ones.  Digital silence first (a sound server's
  // idle stream): the trackers start from nothing, and no character may go.
  const struct {
    double rate;
    bool noise;
    double lead_s;
    int skip;  // eighths of a bit cut from the start: where the receiver begins
  } cases[] = {
      {8000, true, 3.0, 16},   {44100, true, 0.3, 21},  {44100, true, 3.0, 12},  {48000, true, 1.0, 46},
      {48000, true, 0.3, 28},  {8000, false, 3.0, 46},  {44100, false, 3.0, 30}, {48000, false, 3.0, 25},
  };
  const std::string text = "CQ CQ CQ DE JH1XYZ JH1XYZ K\rRYRY 599 001\r";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + (c.noise ? " Hz, noise " : " Hz, silence ") + std::to_string(c.lead_s) +
                 " s, from " + std::to_string(c.skip));
    modem::Settings s;
    s.sample_rate = c.rate;
    const size_t lead = static_cast<size_t>(c.rate * c.lead_s);
    std::vector<float> audio(lead, 0.0f);
    if (c.noise) {
      audio = modem::noise(lead, c.rate, 0.125, 0, static_cast<uint64_t>(c.skip) + 1);
      for (float& v : audio) v *= 0.4f;
    }
    modem::Modulator modulator(s);
    modulator.send(text);
    modulator.end();
    std::vector<float> block(480);
    while (!modulator.idle()) {
      modulator.render(block.data(), block.size());
      audio.insert(audio.end(), block.begin(), block.end());
    }
    audio.insert(audio.end(), static_cast<size_t>(c.rate), 0.0f);
    modem::Demodulator demodulator(s);
    std::vector<modem::Character> out;
    const size_t from = static_cast<size_t>(c.skip * c.rate / 45.45 / 8), n = c.rate == 8000 ? 333 : 4096;
    for (size_t at = from; at < audio.size(); at += n)
      demodulator.feed(audio.data() + at, std::min(n, audio.size() - at), &out);
    std::string got;
    for (const auto& ch : out) got += ch.ch;
    EXPECT_EQ(got, printed(text));
  }
}

TEST(Modem, SamplesThatAreNotNumbersAreTakenAsSilenceAndCounted) {
  // Before the signal, or in the gap between two overs.  One such sample
  // once silenced the receiver for good.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* name;
    float value;
    size_t count;
  } cases[] = {{"one NaN", nan, 1}, {"+Inf", inf, 3}, {"a run of -Inf", -inf, 400}};
  modem::Settings s;
  const std::vector<float> over = modem::pass(transmit(kQso, s), 8000, modem::Channel{.snr_db = 20});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> audio = over;
    std::fill_n(audio.begin() + 4000, c.count, c.value);
    audio.insert(audio.end(), over.begin(), over.end());
    std::fill_n(audio.end() - static_cast<std::ptrdiff_t>(over.size()) - 2000, c.count, c.value);
    modem::Demodulator demodulator(s);
    std::vector<modem::Character> out;
    for (size_t at = 0; at < audio.size(); at += 333)
      demodulator.feed(audio.data() + at, std::min<size_t>(333, audio.size() - at), &out);
    std::string got;
    for (const auto& ch : out) got += ch.ch;
    EXPECT_EQ(got, printed(kQso) + printed(kQso));
    EXPECT_EQ(demodulator.replaced(), static_cast<int64_t>(2 * c.count));
    demodulator.reset();  // the count is of the samples fed, not of this reception
    EXPECT_EQ(demodulator.replaced(), static_cast<int64_t>(2 * c.count));
  }
}

// A crowded band: the wanted station at +10 dB on the expected tones, and
// beside it another station keying other text (from a second after the
// wanted one), two of them, or a carrier.
TEST(Modem, HoldsItsStationBesideNeighboursAndCarriers) {
  const std::string text = long_text(240), other = long_text(300).substr(5);
  auto station = [&](double mark_hz, double lead_s) {
    modem::Settings s;
    s.mark_hz = mark_hz;
    std::vector<float> audio(static_cast<size_t>(8000 * lead_s), 0.0f);
    const std::vector<float> over = transmit(other, s);
    audio.insert(audio.end(), over.begin(), over.end());
    return audio;
  };
  const std::vector<float> wanted = transmit(text, modem::Settings{});
  const struct {
    const char* name;
    std::vector<modem::Beside> beside;
    double max_cer;
  } cases[] = {
      {"equal, 100 Hz above", {{station(2225, 1), 0}}, 1},
      {"equal, 100 Hz below", {{station(2025, 1), 0}}, 1},
      {"6 dB stronger, 250 Hz above", {{station(2375, 1), 6}}, 1},
      {"6 dB stronger, 250 Hz below", {{station(1875, 1), 6}}, 1},
      {"12 dB stronger, 250 Hz above", {{station(2375, 1), 12}}, 2},
      {"12 dB stronger, 250 Hz below", {{station(1875, 1), 12}}, 2},
      {"both sides, 300 Hz", {{station(2425, 1), 0}, {station(1825, 1.2), 0}}, 1},
      {"a carrier between the tones", {{modem::carrier(wanted.size(), 2210, 8000), 0}}, 1},
      {"a carrier 6 dB stronger 105 Hz over space", {{modem::carrier(wanted.size(), 2400, 8000), 6}}, 1},
  };
  for (const auto& c : cases) {
    for (bool afc : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (afc ? "" : ", AFC off"));
      modem::Settings rx;
      rx.afc = afc;
      modem::Channel channel{.snr_db = 10, .seed = 11, .beside = c.beside};
      EXPECT_LE(cer_percent(text, receive(modem::pass(wanted, 8000, channel), rx)), c.max_cer);
    }
  }
}

// A station 12 dB stronger 250 Hz below: its space tone lies 80 Hz under
// our mark, where the bit filter passes it a little, and its skirt tilts
// the power beside our mark.  The tracked tones stay on the wanted ones.
TEST(Modem, AStrongNeighbourDoesNotPullTheTrackedTones) {
  const std::string text = long_text(900), other = long_text(1000).substr(5);
  modem::Settings s, neighbour;
  neighbour.mark_hz = 1875;
  std::vector<float> beside(8000, 0.0f);
  const std::vector<float> over = transmit(other, neighbour);
  beside.insert(beside.end(), over.begin(), over.end());
  const std::vector<float> audio =
      modem::pass(transmit(text, s), 8000, {.snr_db = 10, .seed = 3, .beside = {{beside, 12}}});
  modem::Demodulator demodulator(s);
  std::vector<modem::Character> out;
  double worst = 0;
  for (size_t at = 0; at + 800 <= audio.size(); at += 800) {
    demodulator.feed(audio.data() + at, 800, &out);
    if (at >= 3 * 8000 && at + 3 * 8000 < audio.size()) worst = std::max(worst, std::abs(demodulator.mark_hz() - 2125));
  }
  EXPECT_LE(worst, 1.5);
  std::string got;
  for (const auto& c : out) got += c.ch;
  EXPECT_LE(cer_percent(text, got), 1);
}

TEST(Modem, ASignalBeyondTheRangePrintsNothing) {
  const std::string text = long_text(300);
  // A shift away, one of its tones lies on one of ours and the pair midway
  // gets the skirts of both: no station to tune to.
  const struct {
    double offset;
    uint64_t seed;
  } cases[] = {{-400, 1}, {-250, 1}, {-170, 1}, {-170, 14}, {150, 1}, {170, 18}, {200, 1}, {400, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " Hz, seed " + std::to_string(c.seed));
    modem::Settings s;
    const std::vector<float> audio =
        modem::pass(transmit(text, s), 8000, {.snr_db = 10, .offset_hz = c.offset, .seed = c.seed});
    EXPECT_LE(receive(audio, s).size(), 2u);
  }
}

TEST(Modem, AStationThatFadesOutAndBackIsHeldBesideItsNeighbour) {
  // Two seconds of deep fade in the middle of the over, an equal station
  // 100 Hz above keying throughout: the tuner stays, the rest is copied.
  const std::string text = long_text(240), other = long_text(400).substr(3);
  modem::Settings s, neighbour;
  neighbour.mark_hz = 2225;
  std::vector<float> wanted = transmit(text, s);
  const size_t fade = wanted.size() / 2;
  for (size_t i = fade; i < fade + 16000; ++i) wanted[i] *= 0.01f;
  std::vector<float> beside(8000, 0.0f);
  const std::vector<float> over = transmit(other, neighbour);
  beside.insert(beside.end(), over.begin(), over.end());
  const std::string got = receive(modem::pass(wanted, 8000, {.snr_db = 10, .seed = 4, .beside = {{beside, 0}}}), s);
  const std::string tail = printed(text).substr(printed(text).size() - 100);
  ASSERT_GE(got.size(), tail.size());
  EXPECT_EQ(got.substr(got.size() - tail.size()), tail);
  EXPECT_EQ(got.substr(0, 60), printed(text).substr(0, 60));
  EXPECT_LE(cer_percent(text, got), 10);  // the fade's two seconds, and no neighbour's text
}

// What a multi-decoder copies of audio: each channel's text by the mark it
// was on when it printed, and the most channels there ever were.
struct BandCopy {
  std::vector<std::pair<double, std::string>> texts;
  size_t most_channels = 0;
  size_t channels_at_end = 0;
};

BandCopy copy_band(const std::vector<float>& audio, const modem::Settings& s) {
  modem::MultiDecoder decoder(s);
  BandCopy copy;
  std::vector<modem::ChannelCharacter> out;
  for (size_t at = 0; at < audio.size(); at += 333) {
    out.clear();
    decoder.feed(audio.data() + at, std::min<size_t>(333, audio.size() - at), &out);
    const std::vector<modem::ChannelState> channels = decoder.channels();
    copy.most_channels = std::max(copy.most_channels, channels.size());
    copy.channels_at_end = channels.size();
    for (const modem::ChannelCharacter& c : out) {
      const auto it = std::find_if(channels.begin(), channels.end(), [&](const auto& ch) { return ch.id == c.channel; });
      const double mark = it == channels.end() ? 0 : it->mark_hz;
      auto text = std::find_if(copy.texts.begin(), copy.texts.end(),
                               [&](const auto& t) { return std::fabs(t.first - mark) < 25; });
      if (text == copy.texts.end()) text = copy.texts.insert(copy.texts.end(), {mark, ""});
      text->second += c.ch;
    }
  }
  return copy;
}

std::string text_at(const BandCopy& copy, double mark) {
  for (const auto& [hz, text] : copy.texts)
    if (std::fabs(hz - mark) < 25) return text;
  return "";
}

TEST(MultiDecoder, CopiesEveryStationOfABandInTheChannelAtItsMark) {
  const double marks[] = {600, 1000, 1450, 2100};
  const char* calls[] = {"JA1ABC", "W1AW", "DL2XYZ", "VK3QQ"};
  std::vector<std::string> texts;
  std::vector<std::vector<float>> signals;
  for (size_t i = 0; i < 4; ++i) {
    std::string text;
    for (int n = 1; text.size() < 150; ++n)
      text += "CQ TEST " + std::string(calls[i]) + " " + std::to_string(100 * (i + 1) + n) + " ";
    modem::Settings s;
    s.mark_hz = marks[i];
    texts.push_back(text);
    signals.push_back(transmit(text, s));
  }
  size_t longest = 0;
  for (const auto& x : signals) longest = std::max(longest, x.size());
  for (auto& x : signals) x.resize(longest, 0.0f);
  modem::Channel channel{.snr_db = 10, .seed = 24};
  for (size_t i = 1; i < 4; ++i) channel.beside.push_back({signals[i], 0});
  const BandCopy copy = copy_band(modem::pass(signals[0], 8000, channel), modem::Settings{});
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(marks[i]);
    EXPECT_LE(cer_percent(texts[i], text_at(copy, marks[i])), 2) << text_at(copy, marks[i]);
  }
  EXPECT_EQ(copy.texts.size(), 4u);  // no channel that is not a station printed
  EXPECT_LE(copy.most_channels, 4u);
}

TEST(MultiDecoder, AWeakStationThatStartsInAFullBandIsCopied) {
  // Seven stations 8 dB stronger fill the band first; their keying
  // sidebands stand far over the noise in most of the passband.  The weak
  // one starts between them 2 s later and is copied all the same.
  const double marks[] = {450, 740, 1030, 1320, 1610, 1900, 2190, 2480};
  constexpr size_t kWeak = 4;
  const std::string text = long_text(100);
  modem::Settings s;
  s.mark_hz = marks[kWeak];
  std::vector<float> weak(2 * 8000, 0.0f);
  const std::vector<float> over = transmit(text, s);
  weak.insert(weak.end(), over.begin(), over.end());
  modem::Channel channel{.snr_db = 7, .seed = 11};
  for (size_t i = 0; i < std::size(marks); ++i) {
    if (i == kWeak) continue;
    modem::Settings other;
    other.mark_hz = marks[i];
    std::vector<float> signal = transmit(long_text(160).substr(i + 1), other);
    signal.resize(weak.size(), 0.0f);
    channel.beside.push_back({signal, 8});
  }
  const BandCopy copy = copy_band(modem::pass(weak, 8000, channel), modem::Settings{});
  EXPECT_LE(cer_percent(text, text_at(copy, marks[kWeak])), 2) << text_at(copy, marks[kWeak]);
  EXPECT_EQ(copy.texts.size(), std::size(marks));  // no channel that is not a station printed
}

TEST(MultiDecoder, NoiseAloneOpensNoChannel) {
  const std::vector<float> audio = modem::noise(60 * 8000, 8000, 0.125, 10, 7);
  const BandCopy copy = copy_band(audio, modem::Settings{});
  EXPECT_EQ(copy.most_channels, 0u);
  EXPECT_TRUE(copy.texts.empty());
}

TEST(MultiDecoder, AStationThatStopsLetsItsChannelGo) {
  modem::Settings s;
  s.mark_hz = 1275;
  const std::string text = "CQ CQ DE JA1ABC JA1ABC K ";
  std::vector<float> audio = transmit(text, s);
  audio.resize(audio.size() + 15 * 8000, 0.0f);  // 15 s of noise after it
  const BandCopy copy = copy_band(modem::pass(audio, 8000, {.snr_db = 10, .seed = 3}), modem::Settings{});
  EXPECT_EQ(text_at(copy, 1275), printed(text));
  EXPECT_EQ(copy.most_channels, 1u);
  EXPECT_EQ(copy.channels_at_end, 0u);
}

TEST(MultiDecoder, AMuchStrongerStationTakesTheChannelOfAPairThatHasCopiedNothing) {
  // Two carriers a shift apart from the start: a pair that gets a channel
  // and never opens.  A station 15 dB stronger starts 1 s later 90 Hz above
  // them, beyond that channel's AFC but near enough to be the pair's
  // station: it takes the channel at once, and so copies its text from the
  // first character (waiting for the pair's trial to end would cost it the
  // first words).
  modem::Settings s;
  s.mark_hz = 1290;
  const std::string text = "CQ CQ DE JA1ABC JA1ABC K ";
  std::vector<float> station = transmit(text, s);  // after a second of quiet
  modem::Channel channel{.snr_db = 10, .seed = 5};
  for (double hz : {1200.0, 1370.0}) channel.beside.push_back({modem::carrier(station.size(), hz, 8000), -15});
  const std::vector<float> audio = modem::pass(station, 8000, channel);
  modem::MultiDecoder decoder(modem::Settings{});
  std::vector<modem::ChannelCharacter> out;
  std::vector<modem::ChannelState> before;  // the channels just before the station starts
  size_t most = 0;
  for (size_t at = 0; at < audio.size(); at += 333) {
    decoder.feed(audio.data() + at, std::min<size_t>(333, audio.size() - at), &out);
    if (at < 7600) before = decoder.channels();
    most = std::max(most, decoder.channels().size());
  }
  ASSERT_EQ(before.size(), 1u);
  EXPECT_NEAR(before[0].mark_hz, 1200, 25);
  EXPECT_FALSE(before[0].open);
  std::string got;
  for (const modem::ChannelCharacter& c : out) got += c.ch;
  EXPECT_EQ(got, printed(text));  // all of it, and nothing from the carriers
  EXPECT_EQ(most, 1u);
  ASSERT_EQ(decoder.channels().size(), 1u);
  EXPECT_NEAR(decoder.channels()[0].mark_hz, 1290, 25);
}

TEST(Settings, ValuesOutOfRangeAreNamed) {
  const struct {
    void (*change)(modem::Settings&);
    const char* starts;
  } cases[] = {
      {[](modem::Settings&) {}, ""},
      {[](modem::Settings& s) { s.baud = 5; }, "baud"},
      {[](modem::Settings& s) { s.shift_hz = 20; }, "shift"},
      {[](modem::Settings& s) { s.mark_hz = 3900; }, "tones"},
      {[](modem::Settings& s) { s.sample_rate = 100; }, "sample rate"},
      {[](modem::Settings& s) { s.squelch = 2; }, "squelch"},
      {[](modem::Settings& s) { s.level = 0; }, "level"},
  };
  for (const auto& c : cases) {
    modem::Settings s;
    c.change(s);
    const std::string error = modem::settings_error(s);
    SCOPED_TRACE(error);
    EXPECT_EQ(error.substr(0, std::string(c.starts).size()), c.starts);
    EXPECT_EQ(error.empty(), std::string(c.starts).empty());
  }
}

}  // namespace
