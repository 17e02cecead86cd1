// The sound-card TNC on sound cards joined by cables (a deterministic
// sample-level double): PTT on the output timeline, the receiver muted
// while transmitting, two TNCs making a QSO, a PTT that fails.
#include "tnc/sound_air.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/clock.h"
#include "platform/host/notices.h"
#include "support/audio_cable.h"
#include "support/recording_ptt.h"
#include "tnc/front_end.h"

namespace {

using Kind = tnc::AirEvent::Kind;
constexpr int64_t kMs = 1'000'000;
constexpr int64_t kSec = 1'000'000'000;
constexpr double kRate = 8000;
using Listens = std::vector<std::vector<int>>;
const Listens kAlone(1);                // one card that hears nothing
const Listens kCrossed = {{1}, {0}};    // two cards, each hearing the other

using test_support::RecordingPtt;

// Sound-card TNCs on one cable, each with its terminal; `listens` says who
// hears whom.  Every TNC is woken at each of its events.
struct Station {
  std::unique_ptr<tnc::FrontEnd> tnc;
  RecordingPtt* ptt = nullptr;
  std::string out;
  std::vector<int64_t> out_at;
  std::vector<tnc::AirEvent> events;
};

class Stations {
 public:
  // What a test puts between a card and its TNC.
  using Wrap = std::function<std::unique_ptr<tnc::AudioPort>(int, std::unique_ptr<tnc::AudioPort>)>;

  explicit Stations(const Listens& listens, bool ptt_fails = false, const Wrap& wrap = {})
      : cable_(kRate, 20 * kMs, listens) {
    for (size_t i = 0; i < listens.size(); ++i) {
      Station s;
      auto ptt = std::make_unique<RecordingPtt>([this] { return now; }, ptt_fails);
      s.ptt = ptt.get();
      tnc::Config config;
      const int card = static_cast<int>(i);
      std::unique_ptr<tnc::AudioPort> port = cable_.port(card);
      if (wrap) port = wrap(card, std::move(port));
      auto reopen = [this, card](std::string* error) -> std::unique_ptr<tnc::AudioPort> {
        if (!device_back) {
          *error = "no such device";
          return nullptr;
        }
        ++reopened;
        return cable_.reopen(card);
      };
      s.tnc = std::make_unique<tnc::FrontEnd>(
          config, std::make_unique<tnc::SoundAir>(std::move(port), std::move(ptt), reopen));
      stations.push_back(std::move(s));
    }
  }

  void send(int i, std::string_view bytes) {
    for (char c : bytes) stations[i].tnc->from_terminal(now, static_cast<uint8_t>(c));
  }
  void run_to(int64_t until) {
    for (;;) {
      int64_t next = tnc::kNever;
      for (Station& s : stations) {
        uint8_t byte;
        while (s.tnc->to_terminal(now, &byte)) {
          s.out.push_back(static_cast<char>(byte));
          s.out_at.push_back(now);
        }
        tnc::AirEvent event;
        while (s.tnc->take_air_event(&event)) s.events.push_back(event);
        next = std::min({next, s.tnc->next_event(now), s.tnc->output_ready_at(now)});
      }
      ASSERT_GT(next, now);
      if (next > until) break;
      now = next;
    }
    now = until;
  }
  void run_for(int64_t ns) { run_to(now + ns); }
  // Operating: echo off, converse.
  void start(int i, std::string_view commands = "") {
    send(i, "\x03" "ECHO OFF\r");
    send(i, commands);
    send(i, "K\r");
    run_for(kSec);
    stations[i].out.clear();
    stations[i].out_at.clear();
  }
  // One transmission, waited out.
  void transmit(int i, std::string_view text) {
    send(i, "\x14");
    send(i, text);
    send(i, "\x04\\\\\\");
    const size_t offs = count(i, Kind::kTransmitterOff);
    for (int n = 0; n < 120 && count(i, Kind::kTransmitterOff) == offs; ++n) run_for(kSec / 2);
    ASSERT_GT(count(i, Kind::kTransmitterOff), offs) << "the transmitter never went off";
    run_for(kSec / 2);
  }
  size_t count(int i, Kind kind) const {
    return std::count_if(stations[i].events.begin(), stations[i].events.end(),
                         [&](const tnc::AirEvent& e) { return e.kind == kind; });
  }
  std::vector<tnc::AirEvent> of(int i, Kind kind) const {
    std::vector<tnc::AirEvent> found;
    for (const tnc::AirEvent& e : stations[i].events)
      if (e.kind == kind) found.push_back(e);
    return found;
  }

  test::AudioCable& cable() { return cable_; }
  int64_t now = 0;
  bool device_back = true;  // whether a lost card opens again
  int reopened = 0;
  std::vector<Station> stations;

 private:
  test::AudioCable cable_;
};

// The first and last tick at which port `i` plays something, from `from` on.
std::pair<int64_t, int64_t> sounding(const test::AudioCable& cable, int i, int64_t from, int64_t to) {
  const std::vector<float> samples = cable.played(i, from, to);
  int64_t first = -1, last = -1;
  for (size_t k = 0; k < samples.size(); ++k) {
    if (samples[k] == 0) continue;
    if (first < 0) first = from + static_cast<int64_t>(k);
    last = from + static_cast<int64_t>(k);
  }
  return {first, last};
}

// PTT on as the lead-in's first sample leaves the converter; off TXTAIL
// after the last stop bit has: LTRS, the text and CR LF at 7.5 bits each.
TEST(SoundAir, KeysPttAroundExactlyWhatLeavesTheConverter) {
  const struct {
    const char* settings;
    int txdelay_ms, txtail_ms;
    double baud;
  } cases[] = {
      {"", 150, 50, 45.45},
      {"TXDELAY 100\rTXTAIL 0\r", 100, 0, 45.45},
      {"TXDELAY 500\rTXTAIL 200\rRBAUD 75\r", 500, 200, 75},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    Stations air(kAlone);
    air.start(0, c.settings);
    const int64_t t0 = air.now;
    air.transmit(0, "RYRY\r");
    const std::vector<int64_t>& ptt = air.stations[0].ptt->times;
    ASSERT_EQ(ptt.size(), 2u);
    const auto [first, last] = sounding(air.cable(), 0, air.cable().tick_at(t0),
                                        air.cable().tick_at(air.now));
    ASSERT_GE(first, 0) << "nothing was played";
    // Keyed no later than the first sound, and within a millisecond of it.
    EXPECT_LE(ptt[0], air.cable().time_of(first));
    EXPECT_NEAR(static_cast<double>(ptt[0]), static_cast<double>(air.cable().time_of(first)), 1e6);
    // LTRS R Y R Y CR LF.
    const double data_ns = 7 * 7.5e9 / c.baud;
    const double expected_off = ptt[0] + c.txdelay_ms * 1e6 + data_ns + c.txtail_ms * 1e6;
    EXPECT_NEAR(static_cast<double>(ptt[1]), expected_off, 1e6);

    EXPECT_GE(last, first);
    EXPECT_EQ(air.of(0, Kind::kTransmitterOff).back().end, ptt[1]);
    const std::vector<tnc::AirEvent> sent = air.of(0, Kind::kSent);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "RYRY");
  }
}

// What the sound card's rate cannot carry is refused, and nothing changes.
TEST(SoundAir, RefusesSettingsItsSampleRateCannotCarry) {
  Stations air(kAlone);
  air.send(0, "\x03" "ECHO OFF\r");
  air.run_for(kSec);
  air.stations[0].out.clear();
  const struct {
    const char* command;
    const char* reply;
  } steps[] = {
      {"MARK 3000", "MARK was 2125\r\ncmd:"},  // 3000 + 170 Hz, and room to tune, below 4 kHz
      {"SHIFT 850", "?BAD\r\ncmd:"},           // the space tone would be 3850 Hz
      {"RBAUD 300", "?BAD\r\ncmd:"},           // a shift of 170 Hz is narrower than 300 baud
      {"MARK 1275", "MARK was 3000\r\ncmd:"},
      {"SHIFT 850", "SHIFT was 170\r\ncmd:"},
      {"RBAUD 100", "RBAUD was 45.45\r\ncmd:"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.command);
    air.send(0, step.command);
    air.send(0, "\r");
    air.run_for(kSec);
    EXPECT_EQ(air.stations[0].out, step.reply);
    air.stations[0].out.clear();
  }
  const tnc::Settings& s = air.stations[0].tnc->settings();
  EXPECT_EQ(s.mark_hz, 1275);
  EXPECT_EQ(s.shift_hz, 850);
  EXPECT_EQ(s.baud, 100);
}

TEST(SoundAir, AResetReleasesPttAtOnce) {
  Stations air(kAlone);
  air.start(0);
  air.send(0, "\x14" "RYRYRYRYRYRYRYRYRYRY");
  air.run_for(kSec);
  ASSERT_EQ(air.stations[0].ptt->times.size(), 1u);
  const int64_t reset = air.now;
  air.send(0, "\x12");
  air.run_for(kSec);
  ASSERT_EQ(air.stations[0].ptt->times.size(), 2u);
  EXPECT_EQ(air.stations[0].ptt->times[1], reset);
  EXPECT_EQ(air.of(0, Kind::kTransmitterOff).back().text, "ABORTED");
  // And the next transmission starts afresh, lead-in and all.
  air.transmit(0, "CQ\r");
  EXPECT_EQ(air.of(0, Kind::kSent).back().text, "CQ");
}

// Two TNCs on a crossed cable: what one sends, the other prints, within
// 100 ms of the stop bit leaving the sender's converter.
TEST(SoundAir, TwoTncsMakeAQso) {
  Stations air(kCrossed);
  air.start(0, "MYCALL JA1ABC\r");
  air.start(1, "MYCALL JH1XYZ\r");
  const struct {
    int from;
    const char* text;
  } overs[] = {
      {0, "CQ CQ CQ DE JA1ABC JA1ABC K\r"},
      {1, "JA1ABC DE JH1XYZ JH1XYZ K\r"},
      {0, "JH1XYZ DE JA1ABC\rUR 599 NR 001 001\rJH1XYZ DE JA1ABC K\r"},
      {1, "JA1ABC DE JH1XYZ\rTNX UR 599 599 NR 012 012\rJA1ABC DE JH1XYZ K\r"},
      {0, "JH1XYZ DE JA1ABC TU 73 SK\r"},
  };
  for (const auto& over : overs) {
    SCOPED_TRACE(over.text);
    const int to = 1 - over.from;
    air.stations[to].out.clear();
    air.stations[to].out_at.clear();
    air.transmit(over.from, over.text);
    std::string expected = over.text;
    for (size_t at = 0; (at = expected.find('\r', at)) != std::string::npos; at += 2)
      expected.insert(at + 1, 1, '\n');
    const std::string& out = air.stations[to].out;
    EXPECT_EQ(out, expected);
    if (out.empty()) continue;
    const tnc::AirEvent sent = air.of(over.from, Kind::kSent).back();
    EXPECT_LE(air.stations[to].out_at.back() - sent.end, 100 * kMs);
    EXPECT_GE(air.stations[to].out_at.back(), sent.end);
    // Heard when it was on the air: its first and last bits' times, which
    // the cable carries without delay, not the receiver's wake-ups.
    ASSERT_FALSE(air.of(to, Kind::kHeard).empty());
    const tnc::AirEvent heard = air.of(to, Kind::kHeard).back();
    EXPECT_EQ(heard.text, sent.text);
    EXPECT_NEAR(static_cast<double>(heard.begin), static_cast<double>(sent.begin), kMs);
    EXPECT_NEAR(static_cast<double>(heard.end), static_cast<double>(sent.end), kMs);
  }
}

// A card whose captured samples in the stretches given are not numbers, as
// a broken driver delivers them.
class PoisonedPort final : public tnc::AudioPort {
 public:
  PoisonedPort(std::unique_ptr<tnc::AudioPort> port, std::vector<std::pair<int64_t, int64_t>> stretches)
      : port_(std::move(port)), stretches_(std::move(stretches)) {}
  double sample_rate() const override { return port_->sample_rate(); }
  std::string name() const override { return port_->name(); }
  void update(int64_t now) override { port_->update(now); }
  int64_t last_taken(int64_t now) const override { return port_->last_taken(now); }
  size_t capture(float* out, size_t n) override {
    const size_t got = port_->capture(out, n);
    for (size_t i = 0; i < got; ++i, ++captured_)
      for (const auto& [from, to] : stretches_)
        if (captured_ >= from && captured_ < to) out[i] = std::numeric_limits<float>::quiet_NaN();
    return got;
  }
  size_t playback_room() const override { return port_->playback_room(); }
  void play(const float* samples, size_t n) override { port_->play(samples, n); }
  int64_t converter_time(int64_t sample, int64_t now) const override { return port_->converter_time(sample, now); }
  int64_t capture_time(int64_t sample, int64_t now) const override { return port_->capture_time(sample, now); }
  int64_t output_latency() const override { return port_->output_latency(); }
  int64_t next_event(int64_t now) const override { return port_->next_event(now); }

 private:
  std::unique_ptr<tnc::AudioPort> port_;
  std::vector<std::pair<int64_t, int64_t>> stretches_;
  int64_t captured_ = 0;
};

TEST(SoundAir, SamplesThatAreNotNumbersAreToldAndTheReceiverHearsOn) {
  host::VirtualClock clock(host::LocalTime{2026, 12, 21, 0, 12, 0, 0, 0});
  host::Notices notices(clock);
  // Half a second of them before the over, and more 15 s in: told at the
  // first block, then at most once in ten seconds, with the count so far.
  Stations air(kCrossed, false, [](int i, std::unique_ptr<tnc::AudioPort> port) -> std::unique_ptr<tnc::AudioPort> {
    if (i == 0) return port;
    return std::make_unique<PoisonedPort>(std::move(port), std::vector<std::pair<int64_t, int64_t>>{
                                                               {4000, 8000}, {15 * 8000, 15 * 8000 + 100}});
  });
  air.start(0);
  air.start(1);
  air.transmit(0, "CQ CQ DE JA1ABC K\r");
  EXPECT_EQ(air.stations[1].out, "CQ CQ DE JA1ABC K\r\n");
  air.run_to(40 * kSec);
  const std::string told = "the sound card delivered samples that are not numbers (NaN or infinite), taken as silence: ";
  ASSERT_EQ(notices.kept().size(), 3u);
  EXPECT_EQ(notices.kept()[0].text, told + "40 so far");
  EXPECT_EQ(notices.kept()[1].text, told + "4000 so far");
  EXPECT_EQ(notices.kept()[2].text, told + "4100 so far");
}

// The tone of a stretch of samples, from its zero crossings.
double tone_hz(const std::vector<float>& samples) {
  int crossings = 0;
  for (size_t k = 1; k < samples.size(); ++k) crossings += (samples[k - 1] < 0) != (samples[k] < 0);
  return crossings / 2.0 / (static_cast<double>(samples.size()) / kRate);
}

TEST(SoundAir, NetAnswersOnTheTonesTheReceiverTrackedAndDisplayShowsThem) {
  for (bool net : {false, true}) {
    SCOPED_TRACE(net ? "NET ON" : "NET OFF");
    Stations air(kCrossed);
    air.start(0, "MARK 2175\r");  // a station 50 Hz above our tones
    air.start(1, net ? "NET ON\r" : "");
    air.transmit(0, "CQ CQ DE JA1ABC JA1ABC K\r");
    EXPECT_EQ(air.stations[1].out, "CQ CQ DE JA1ABC JA1ABC K\r\n");
    air.send(1, "\x03" "DISPLAY\r");
    air.run_for(3 * kSec);
    const std::string& out = air.stations[1].out;
    const size_t at = out.find("TRACKED ");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_NEAR(std::stoi(out.substr(at + 8)), 2175, 3);
    air.send(1, "K\r");
    const int64_t from = air.cable().tick_at(air.now);
    air.transmit(1, "JA1ABC DE JH1XYZ K\r");
    const auto [first, last] = sounding(air.cable(), 1, from, air.cable().tick_at(air.now));
    ASSERT_GT(first, 0);
    // The lead-in is steady mark.
    EXPECT_NEAR(tone_hz(air.cable().played(1, first + 50, first + 1150)), net ? 2175 : 2125, 8);
    EXPECT_EQ(air.stations[0].out, "JA1ABC DE JH1XYZ K\r\n");
  }
}

// A station 300 Hz above, beyond the reach of AFC: the band map lists it
// with its call from the other decoders, TUNE brings the receiver to it,
// and the map lists it as the receiver's; the simulated band has nothing to
// tune.
TEST(SoundAir, TuneMovesTheReceiverToAStationAndTheMapListsIt) {
  Stations air(kCrossed);
  air.start(0, "MARK 1825\r");
  air.start(1);
  air.transmit(0, "CQ CQ DE JA1ABC JA1ABC K\r");
  EXPECT_EQ(air.stations[1].out, "");
  air.send(1, "\x03" "MAP\r" "TUNE\r" "TUNE 1825\r" "TUNE 9000\r" "K\r");
  air.run_for(3 * kSec);
  const std::string before = air.stations[1].out;
  ASSERT_EQ(before.substr(0, 6), "\r\ncmd:") << before;
  EXPECT_NEAR(std::stoi(before.substr(6)), 1825, 3) << before;
  EXPECT_NE(before.find(" JA1ABC\r\ncmd:TUNE 2125\r\ncmd:TUNE was 2125\r\ncmd:?BAD\r\ncmd:"), std::string::npos) << before;
  air.stations[1].out.clear();
  air.transmit(0, "CQ CQ DE JA1ABC JA1ABC K\r");
  EXPECT_EQ(air.stations[1].out, "CQ CQ DE JA1ABC JA1ABC K\r\n");
  air.stations[1].out.clear();
  air.send(1, "\x03" "MAP\r");
  air.run_for(3 * kSec);
  const std::string& out = air.stations[1].out;
  const size_t at = out.find(" Q");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_NEAR(std::stoi(out.substr(out.find(':') + 1)), 1825, 3) << out;
  EXPECT_NE(out.find(" JA1ABC\r\ncmd:"), std::string::npos) << out;
}

TEST(SoundAir, HearsNothingWhileItTransmits) {
  Stations air(kCrossed);
  air.start(0);
  air.start(1);
  // Both at once, for as long as each other: neither prints the other.
  air.send(0, "\x14" "RYRYRYRYRYRYRYRYRYRYRYRYRYRYRY\r\x04\\\\\\");
  air.send(1, "\x14" "THE QUICK BROWN FOX JUMPS OVER\r\x04\\\\\\");
  air.run_for(10 * kSec);
  EXPECT_EQ(air.stations[0].out, "");
  EXPECT_EQ(air.stations[1].out.find("RYRY"), std::string::npos) << air.stations[1].out;
  // Then one alone: heard.
  air.transmit(1, "THE QUICK BROWN FOX\r");
  EXPECT_EQ(air.stations[0].out, "THE QUICK BROWN FOX\r\n");
}

// A card lost mid-over, by a fault it reports or by a playback that stops
// taking samples: PTT released at once, the over ended and told; a ^T
// meanwhile sends nothing; opened again once a second until it is back,
// and then it hears and sends as before.
TEST(SoundAir, ALostSoundCardReleasesPttAtOnceAndIsOpenedAgainWhenBack) {
  const struct {
    const char* name;
    bool stalls;
    const char* told;
  } cases[] = {
      {"a stream that stops", false, "*** the sound device \"cable 0\" stopped; the transmitter"},
      {"a playback that stalls", true, "*** the sound device \"cable 0\" took no samples for 250 ms; the transmitter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host::VirtualClock clock({2026, 12, 21, 1, 12, 0, 0, 0});
    host::Notices notices(clock);  // what TEKBEN shows on its notice row
    Stations air(kCrossed);
    air.start(0);
    air.start(1);
    Station& we = air.stations[0];
    air.send(0, "\x14" "RYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRY\r\x04\\\\\\");
    air.run_for(kSec);
    ASSERT_EQ(we.ptt->times.size(), 1u);
    air.device_back = false;
    const int64_t lost = air.now;
    if (c.stalls)
      air.cable().stall(0);
    else
      air.cable().fail(0, "the sound device \"cable 0\" stopped");
    air.run_for(2 * kSec);  // the terminal's line takes its time
    ASSERT_EQ(we.ptt->times.size(), 2u) << "still keyed";
    EXPECT_LE(we.ptt->times[1] - lost, c.stalls ? tnc::SoundAir::kStallNs : kMs);
    EXPECT_FALSE(we.tnc->transmitting());
    EXPECT_NE(we.out.find(c.told), std::string::npos) << we.out;
    EXPECT_NE(we.out.find("not sent; opening it again once a second\r\n"), std::string::npos) << we.out;
    EXPECT_EQ(air.count(0, Kind::kTransmitterOff), 1u);

    we.out.clear();
    air.send(0, "\x14" "CQ\r\x04\\\\\\");
    air.run_for(3 * kSec);
    EXPECT_EQ(we.out, "\r\n*** the sound device \"cable 0\" is lost: nothing sent\r\n");
    EXPECT_EQ(we.ptt->times.size(), 2u);
    EXPECT_EQ(air.reopened, 0);

    we.out.clear();
    air.device_back = true;
    air.run_for(kSec + kSec / 2);
    EXPECT_EQ(air.reopened, 1);
    EXPECT_EQ(we.out, "\r\n*** the sound device \"cable 0\" is back\r\n");
    we.out.clear();
    air.transmit(1, "THE QUICK BROWN FOX\r");
    EXPECT_EQ(we.out, "THE QUICK BROWN FOX\r\n");
    air.stations[1].out.clear();
    air.transmit(0, "CQ CQ\r");
    EXPECT_EQ(air.stations[1].out, "CQ CQ\r\n");
    EXPECT_EQ(we.ptt->times.size(), 4u);
    std::vector<std::string> told;
    for (const host::Notice& n : notices.kept()) told.push_back(n.text);
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[0].rfind(std::string(c.told).substr(4), 0), 0u) << told[0];
    EXPECT_EQ(told[1], "the sound device \"cable 0\" is not back: no such device");
    EXPECT_EQ(told[2], "the sound device \"cable 0\" is back");
  }
}

// A CAT rig asked once a second while keyed; one that stops answering
// ends the over at once: nothing more played, its release tried, the
// terminal told.
TEST(SoundAir, ARigThatStopsAnsweringWhileKeyedEndsTheOverAtOnce) {
  Stations air(kAlone);
  air.start(0);
  Station& we = air.stations[0];
  air.send(0, "\x14" "RYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRY\r\x04\\\\\\");
  air.run_for(3 * kSec);
  ASSERT_EQ(we.ptt->times.size(), 1u);
  const std::vector<int64_t> checks = we.ptt->checks;
  ASSERT_GE(checks.size(), 2u);
  EXPECT_EQ(checks[0], we.ptt->times[0] + tnc::SoundAir::kPttCheckNs);
  EXPECT_EQ(checks[1] - checks[0], tnc::SoundAir::kPttCheckNs);
  we.ptt->answers = false;
  const int64_t stopped = air.now;
  air.run_for(3 * kSec);
  EXPECT_FALSE(we.tnc->transmitting());
  const auto found = std::upper_bound(we.ptt->checks.begin(), we.ptt->checks.end(), stopped);
  ASSERT_NE(found, we.ptt->checks.end());
  const int64_t found_at = *found;
  EXPECT_LE(found_at - stopped, tnc::SoundAir::kPttCheckNs);
  // Its release tried once the audio stopped, then again once a second.
  EXPECT_EQ(we.ptt->unanswered, 3);
  EXPECT_EQ(we.tnc->air().fault(), "PTT hamlib:2:localhost:4532: the rig does not answer: Communication timed out");
  EXPECT_NE(we.out.find("*** PTT hamlib:2:localhost:4532: the rig does not answer: Communication timed out; "
                        "the rest of the over not sent; the transmitter may still be keyed\r\n"),
            std::string::npos)
      << we.out;
  // Nothing of ours played beyond what was on its way.
  const int64_t quiet_from = air.cable().tick_at(found_at + 300 * kMs);
  const auto [first, last] = sounding(air.cable(), 0, quiet_from, air.cable().tick_at(air.now));
  EXPECT_LT(first, 0) << "still playing at tick " << first;
  // The rig answers again: released, and told.
  we.out.clear();
  we.ptt->answers = true;
  air.run_for(2 * kSec);
  EXPECT_FALSE(we.ptt->keyed());
  EXPECT_TRUE(we.tnc->air().fault().empty());
  EXPECT_NE(we.out.find("timed out; the transmitter is released now\r\n"), std::string::npos) << we.out;
}

TEST(SoundAir, APttThatFailsEndsTheTransmissionWithAClearError) {
  Stations air(kAlone, /*ptt_fails=*/true);
  air.start(0);
  air.send(0, "\x14" "CQ CQ CQ\r\x04\\\\\\");
  air.run_for(2 * kSec);
  EXPECT_FALSE(air.stations[0].tnc->transmitting());
  EXPECT_EQ(air.count(0, Kind::kTransmitterOff), 1u);
  EXPECT_EQ(air.stations[0].tnc->air().fault(), "PTT rts:/dev/ttyUSB0: Input/output error");
  EXPECT_TRUE(air.of(0, Kind::kSent).empty());
}

}  // namespace
