#include "tnc/simulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "support/audio_cable.h"
#include "tnc/ptt.h"
#include "tnc/sound_air.h"

namespace {

using tnc::AirEvent;
using Kind = tnc::AirEvent::Kind;

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kSec = 1'000'000'000;
constexpr int64_t kSlot = 165'016'502;  // one ITA2 character at 45.45 baud, 7.5 bits
const std::regex kCall("(J[AHRE][0-9][A-Z]{2,3}|7K[1-4][A-Z]{3})");

tnc::Config config(uint64_t seed = 1) {
  tnc::Config c;
  c.seed = seed;
  return c;
}

// The TNC's air: the simulated band, or the sound card with its playback
// looped back into its capture.
enum class On { kBand, kSoundCard };

std::unique_ptr<tnc::FrontEnd> make_tnc(const tnc::Config& c, On on,
                                        std::unique_ptr<test::AudioCable>* cable) {
  if (on == On::kBand) return std::make_unique<tnc::Simulator>(c);
  *cable = std::make_unique<test::AudioCable>(8000, 20 * kMs, std::vector<std::vector<int>>{{0}});
  std::string error;
  return std::make_unique<tnc::FrontEnd>(
      c, std::make_unique<tnc::SoundAir>((*cable)->port(0), tnc::open_ptt("none", &error)));
}

// The TNC driven as the machine drives a line: woken at each of its
// events, every byte read the moment it has arrived.
struct Session {
  explicit Session(const tnc::Config& c = config(), On on = On::kBand)
      : owned(make_tnc(c, on, &cable)), sim(*owned) {}
  explicit Session(On on) : Session(config(), on) {}

  void send(std::string_view bytes) {
    for (char c : bytes) sim.from_terminal(now, static_cast<uint8_t>(c));
  }
  void take() {
    uint8_t byte;
    while (sim.to_terminal(now, &byte)) {
      out.push_back(static_cast<char>(byte));
      out_at.push_back(now);
    }
    AirEvent event;
    while (sim.take_air_event(&event)) events.push_back(event);
  }
  void run_to(int64_t until) {
    for (;;) {
      take();
      const int64_t next = std::min(sim.next_event(now), sim.output_ready_at(now));
      ASSERT_GT(next, now) << "the simulator would wake its caller without moving";
      if (next > until) break;
      now = next;
    }
    now = until;
    take();
  }
  void run_for(int64_t ns) { run_to(now + ns); }
  std::string take_out() {
    std::string text;
    text.swap(out);
    out_at.clear();
    return text;
  }
  std::vector<AirEvent> of(Kind kind) const {
    std::vector<AirEvent> found;
    for (const AirEvent& e : events)
      if (e.kind == kind) found.push_back(e);
    return found;
  }
  std::vector<std::string> texts(Kind kind) const {
    std::vector<std::string> found;
    for (const AirEvent& e : of(kind)) found.push_back(e.text);
    return found;
  }
  // Sends one transmission as the terminal program does and waits for the
  // transmitter to go off.
  int64_t transmit(std::string_view text) {
    send("\x14");
    send(text);
    send("\x04\\\\\\");
    const size_t offs = of(Kind::kTransmitterOff).size();
    for (int i = 0; i < 600 && of(Kind::kTransmitterOff).size() == offs; ++i) run_for(kSec / 2);
    EXPECT_GT(of(Kind::kTransmitterOff).size(), offs) << "the transmitter never went off";
    return of(Kind::kTransmitterOff).back().end;
  }
  // Runs until a line starting with `prefix` is heard; its event, or none.
  const AirEvent* hear(std::string_view prefix, int64_t limit) {
    const int64_t until = now + limit;
    size_t seen = events.size();
    while (now < until) {
      for (; seen < events.size(); ++seen)
        if (events[seen].kind == Kind::kHeard && events[seen].text.rfind(prefix, 0) == 0)
          return &events[seen];
      run_for(kSec / 4);
    }
    return nullptr;
  }

  std::unique_ptr<test::AudioCable> cable;
  std::unique_ptr<tnc::FrontEnd> owned;
  tnc::FrontEnd& sim;
  int64_t now = 0;
  std::string out;
  std::vector<int64_t> out_at;
  std::vector<AirEvent> events;
};

// Command mode, echo off, MYCALL set, converse: what the program's start
// sequence and a tnc231.cfg do.
void start_operating(Session* run, std::string_view mycall = "JA1ABC") {
  run->send("\x12\r\x03\rECHO OFF\rMYCALL ");
  run->send(mycall);
  run->send("\rK\r");
  run->run_for(kSec);
  run->take_out();
}

// What the terminal sees does not depend on the air: the same tests on the
// simulated band and on the sound card.
class TerminalSide : public ::testing::TestWithParam<On> {};
INSTANTIATE_TEST_SUITE_P(Air, TerminalSide, ::testing::Values(On::kBand, On::kSoundCard),
                         [](const ::testing::TestParamInfo<On>& info) {
                           return info.param == On::kBand ? "Band" : "SoundCard";
                         });

// The simulated band has no receiver to move and keeps no map (the sound
// card's TUNE and MAP: sound_air_test).
TEST(Simulator, HasNothingToTuneAndNoMap) {
  Session run(On::kBand);
  run.send("ECHO OFF\r");
  run.run_for(kSec);
  run.take_out();
  for (const auto& [sent, reply] : {std::pair{"TUNE", "TUNE 2125\r\ncmd:"}, std::pair{"TUNE 1500", "?BAD\r\ncmd:"},
                                    std::pair{"MAP", "MAP EMPTY\r\ncmd:"}}) {
    run.send(sent);
    run.send("\r");
    run.run_for(kSec);
    EXPECT_EQ(run.take_out(), reply) << sent;
  }
}

TEST_P(TerminalSide, AnswersItsCommandLanguage) {
  Session run(GetParam());
  run.send("ECHO OFF\r");
  run.run_for(kSec);
  EXPECT_EQ(run.take_out(), "ECHO OFF\r\nECHO was ON\r\ncmd:");  // echoed until done
  const struct {
    const char* sent;
    const char* reply;
  } steps[] = {
      {"", "cmd:"},
      {"MYCALL", "MYCALL NOCALL\r\ncmd:"},
      {"mycall ja1abc", "MYCALL was NOCALL\r\ncmd:"},
      {"MYCALL", "MYCALL JA1ABC\r\ncmd:"},
      {"MYCALL 599", "?BAD\r\ncmd:"},
      {"RBAUD 50", "RBAUD was 45.45\r\ncmd:"},
      {"RBAUD 5", "?BAD\r\ncmd:"},
      {"RBAUD FAST", "?BAD\r\ncmd:"},
      {"  RBAUD   45.45  ", "RBAUD was 50\r\ncmd:"},
      {"SHIFT 850", "SHIFT was 170\r\ncmd:"},
      {"SHIFT 170.5", "?BAD\r\ncmd:"},
      {"ECHO MAYBE", "?BAD\r\ncmd:"},
      {"MARK", "MARK 2125\r\ncmd:"},
      {"MARK 1275", "MARK was 2125\r\ncmd:"},
      {"MARK 200", "?BAD\r\ncmd:"},
      {"MARK 3001", "?BAD\r\ncmd:"},
      {"reverse on", "REVERSE was OFF\r\ncmd:"},
      {"REVERSE 1", "?BAD\r\ncmd:"},
      {"USOS", "USOS ON\r\ncmd:"},
      {"USOS OFF", "USOS was ON\r\ncmd:"},
      {"SQUELCH 0", "SQUELCH was 45\r\ncmd:"},
      {"SQUELCH 101", "?BAD\r\ncmd:"},
      {"AFC", "AFC 100\r\ncmd:"},
      {"AFC OFF", "AFC was 100\r\ncmd:"},
      {"AFC ON", "AFC was OFF\r\ncmd:"},
      {"AFC 5", "?BAD\r\ncmd:"},
      {"AFC 501", "?BAD\r\ncmd:"},
      {"AFC 50", "AFC was 100\r\ncmd:"},
      {"NET", "NET OFF\r\ncmd:"},
      {"NET ON", "NET was OFF\r\ncmd:"},
      {"NET MAYBE", "?BAD\r\ncmd:"},
      {"TXDELAY 300", "TXDELAY was 150\r\ncmd:"},
      {"TXDELAY -1", "?BAD\r\ncmd:"},
      {"TXDELAY 2001", "?BAD\r\ncmd:"},
      {"TXTAIL 1000", "TXTAIL was 50\r\ncmd:"},
      {"TXTAIL 12.5", "?BAD\r\ncmd:"},
      {"FOO", "?EH\r\ncmd:"},
      {"K NOW", "?EH\r\ncmd:"},
      {"DISPLAY",
       "MYCALL JA1ABC\r\nRBAUD 45.45\r\nSHIFT 850\r\nMARK 1275\r\nREVERSE ON\r\nUSOS OFF\r\n"
       "AFC 50\r\nNET ON\r\nTRACKED 1275\r\nSQUELCH 0\r\nTXDELAY 300\r\nTXTAIL 1000\r\nECHO OFF\r\ncmd:"},
      {"HELP",
       "MYCALL RBAUD SHIFT MARK REVERSE USOS AFC NET SQUELCH TXDELAY TXTAIL ECHO DISPLAY TUNE MAP HELP K\r\n"
       "cmd:"},
      {"K", ""},
  };
  for (const auto& step : steps) {
    run.send(step.sent);
    run.send("\r");
    run.run_for(2 * kSec);  // DISPLAY takes more than a second at 1200 bit/s
    EXPECT_EQ(run.take_out(), step.reply) << "after \"" << step.sent << "\"";
  }
  EXPECT_EQ(run.sim.mode(), tnc::Simulator::Mode::kConverse);
  EXPECT_EQ(run.sim.mycall(), "JA1ABC");
  EXPECT_EQ(run.sim.rtty_baud(), 45.45);
  EXPECT_EQ(run.sim.shift(), 850);
  const tnc::Settings& set = run.sim.settings();
  EXPECT_EQ(set.mark_hz, 1275);
  EXPECT_TRUE(set.reverse);
  EXPECT_FALSE(set.usos);
  EXPECT_EQ(set.squelch, 0);
  EXPECT_TRUE(set.afc);
  EXPECT_EQ(set.afc_hz, 50);
  EXPECT_TRUE(set.net);
  EXPECT_EQ(set.txdelay_ms, 300);
  EXPECT_EQ(set.txtail_ms, 1000);
  run.send("\x03");
  run.run_for(kSec);
  EXPECT_EQ(run.take_out(), "\r\ncmd:");
  EXPECT_EQ(run.sim.mode(), tnc::Simulator::Mode::kCommand);
}

TEST_P(TerminalSide, EchoesAndEditsWhatIsTyped) {
  Session run(GetParam());
  run.send("AB\bC\x7f\x7f\bD\x01\r");  // erasing past the start does nothing
  run.run_for(kSec);
  EXPECT_EQ(run.take_out(), "AB\b \bC\b \b\b \bD\r\n?EH\r\ncmd:");
}

TEST_P(TerminalSide, BytesReachTheTerminalAtTheLineRate) {
  tnc::Config c = config();
  c.byte_ns = 2 * kMs;
  Session run(c, GetParam());
  run.now = 5 * kMs;
  run.send("\x03");
  run.run_for(kSec);
  ASSERT_EQ(run.out, "\r\ncmd:");
  for (size_t i = 0; i < run.out_at.size(); ++i)
    EXPECT_EQ(run.out_at[i], 5 * kMs + static_cast<int64_t>(i + 1) * 2 * kMs) << i;
}

TEST_P(TerminalSide, StartAndEndSequencesDoWhatTheProgramMeans) {
  Session run(GetParam());
  start_operating(&run);
  // A transmission under way when a new operating period starts.
  run.send("\x14RYRYRYRYRYRYRYRY");
  run.run_for(kSec);
  ASSERT_TRUE(run.sim.transmitting());
  run.send("\x12\r\x03\r");
  run.run_for(kSec);
  EXPECT_FALSE(run.sim.transmitting());
  EXPECT_EQ(run.sim.buffered(), 0u);
  EXPECT_EQ(run.sim.mode(), tnc::Simulator::Mode::kCommand);
  EXPECT_EQ(run.take_out(), "\r\ncmd:cmd:");  // echo is off: the CR shows nothing
  EXPECT_EQ(run.of(Kind::kTransmitterOff).back().text, "ABORTED");
  EXPECT_EQ(run.sim.stats().ignored, 1u);  // the CR after ^R, in converse
  run.send("K\r");
  EXPECT_EQ(run.sim.mode(), tnc::Simulator::Mode::kConverse);

  // The end of an operating period: the CR in converse goes nowhere, ^C
  // gives a prompt, the CR another.
  run.send("\r\x03\r");
  run.run_for(kSec);
  EXPECT_EQ(run.take_out(), "\r\ncmd:cmd:");
  EXPECT_EQ(run.sim.mode(), tnc::Simulator::Mode::kCommand);
  EXPECT_EQ(run.sim.stats().ignored, 2u);
}

TEST(Simulator, PutsExactlyTheTextOnTheAirInIta2AtTheRttySpeed) {
  Session run;
  start_operating(&run);
  const int64_t t0 = run.now;
  // '!' and '@' are not in ITA2; lower case goes as capitals.
  run.transmit("cq cq DE JA1ABC! 599 5NN?@\r");
  ASSERT_EQ(run.texts(Kind::kSent), std::vector<std::string>{"CQ CQ DE JA1ABC 599 5NN?"});
  // Slots: LTRS; C Q _ C Q _ D E _ J A; FIGS 1; LTRS A B C; _; FIGS 5 9 9;
  // _ 5; LTRS N N; FIGS ?; CR LF.
  const int64_t slots = 1 + 11 + 2 + 4 + 1 + 4 + 2 + 3 + 2 + 2;
  const AirEvent line = run.of(Kind::kSent)[0];
  EXPECT_EQ(run.of(Kind::kTransmitterOn)[0].end, t0);
  EXPECT_EQ(line.begin, t0 + kSlot);
  EXPECT_EQ(line.end, t0 + slots * kSlot);
  EXPECT_EQ(run.of(Kind::kTransmitterOff)[0].end, t0 + slots * kSlot);
  EXPECT_EQ(run.sim.stats().dropped, 2u);
  EXPECT_EQ(run.sim.stats().end_marks, 1u);
}

TEST(Simulator, TheRttySpeedSetsTheCharacterTime) {
  Session run;
  start_operating(&run);
  run.send("\x03RBAUD 75\rK\r");
  const int64_t t0 = run.now;
  run.transmit("RYRY\r");
  // LTRS, four letters, CR LF at 7.5 / 75 s each.
  EXPECT_EQ(run.of(Kind::kTransmitterOff)[0].end, t0 + 7 * 100 * kMs);
}

TEST_P(TerminalSide, ATransmissionQueuedBehindAnotherFollowsIt) {
  Session run(GetParam());
  start_operating(&run);
  run.send("\x14" "AAA\r\x04\\\\\\" "LOST\r" "\x14" "BBB\r\x04\\\\\\");
  for (int i = 0; i < 40 && run.of(Kind::kTransmitterOff).size() < 2; ++i) run.run_for(kSec / 2);
  ASSERT_EQ(run.texts(Kind::kSent), (std::vector<std::string>{"AAA", "BBB"}));
  ASSERT_EQ(run.of(Kind::kTransmitterOn).size(), 2u);
  EXPECT_EQ(run.of(Kind::kTransmitterOn)[1].end, run.of(Kind::kTransmitterOff)[0].end);
  EXPECT_EQ(run.sim.stats().ignored, 5u);  // "LOST" and its CR
  EXPECT_EQ(run.sim.stats().end_marks, 2u);
}

TEST_P(TerminalSide, WithholdsCtsAboveTheHighWaterMarkUntilBelowTheLowOne) {
  Session run(GetParam());
  start_operating(&run);
  run.send("\x14");
  // The program's pace: one character a tick pair, and only while CTS.
  const std::string text(1500, 'R');
  size_t sent = 0;
  std::vector<std::pair<bool, size_t>> changes;  // CTS and the bytes buffered then
  bool cts = true;
  while (sent < text.size()) {
    run.now += 20 * kMs;
    run.take();
    auto look = [&] {
      const bool now_cts = run.sim.cts(run.now);
      if (now_cts != cts) changes.emplace_back(now_cts, run.sim.buffered());
      cts = now_cts;
    };
    look();
    if (!cts) continue;
    run.send(text.substr(sent++, 1));
    look();
  }
  run.send("\x04\\\\\\");
  for (int i = 0; i < 800 && run.of(Kind::kTransmitterOff).empty(); ++i) run.run_for(kSec);
  ASSERT_GE(changes.size(), 3u);
  for (size_t i = 0; i < changes.size(); ++i) {
    EXPECT_EQ(changes[i].first, i % 2 == 1) << i;
    // Off as the 513th byte came in; on again as the 128th-last left.
    EXPECT_EQ(changes[i].second, changes[i].first ? 127u : 513u) << i;
  }
  EXPECT_EQ(run.sim.stats().lost, 0u);
  std::string aired;
  for (const std::string& line : run.texts(Kind::kSent)) aired += line;
  EXPECT_EQ(aired, text);
}

TEST_P(TerminalSide, LosesWhatOverflowsTheBufferOfATerminalThatIgnoresCts) {
  Session run(GetParam());
  start_operating(&run);
  run.send("\x14");
  run.send(std::string(1100, 'E'));
  EXPECT_FALSE(run.sim.cts(run.now));
  EXPECT_EQ(run.sim.buffered(), 1024u);
  // The band takes nothing before the slot after the LTRS; the sound card
  // takes a character or two into its modulator at once.
  EXPECT_EQ(run.sim.stats().lost, 1100u - 1024u - run.sim.stats().taken);
  EXPECT_LE(run.sim.stats().taken, GetParam() == On::kBand ? 0u : 2u);
}

TEST(Simulator, TheFirstStationCallsCqSoonAfterConverseThenEvery30To90Seconds) {
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    Session run(config(seed));
    run.now = 3 * kSec;
    start_operating(&run);
    const int64_t converse = 3 * kSec;
    run.run_for(10 * 60 * kSec);
    std::vector<int64_t> starts;
    std::string last_call;
    for (const AirEvent& e : run.of(Kind::kHeard)) {
      if (e.text.rfind("CQ CQ CQ DE ", 0) != 0) continue;
      const std::string call = e.text.substr(12, e.text.find(' ', 12) - 12);
      EXPECT_TRUE(std::regex_match(call, kCall)) << call;
      EXPECT_EQ(e.text, "CQ CQ CQ DE " + call + " " + call + " " + call);
      if (call == last_call) continue;  // its second line
      last_call = call;
      starts.push_back(e.begin - kSlot);  // the LTRS before the first letter
    }
    ASSERT_GE(starts.size(), 6u) << "seed " << seed;
    EXPECT_LE(starts[0] - converse, 10 * kSec) << "seed " << seed;
    for (size_t i = 1; i < starts.size(); ++i) {
      EXPECT_GE(starts[i] - starts[i - 1], 30 * kSec) << "seed " << seed;
      EXPECT_LE(starts[i] - starts[i - 1], 90 * kSec) << "seed " << seed;
    }
    // And the terminal got it all, line by line.
    const std::string out = run.take_out();
    EXPECT_NE(out.find("PSE K\r\n"), std::string::npos);
    EXPECT_EQ(out.find("\n\r\n"), std::string::npos);
  }
}

TEST(Simulator, AStationAnswersTheOperatorsCq) {
  const struct {
    const char *mycall, *text, *op;
  } cases[] = {
      {"JA1ABC", "CQ CQ CQ DE JA1ABC JA1ABC K\r", "JA1ABC"},
      {"NOCALL", "CQ CQ DE JR2QQQ JR2QQQ PSE K\r", "JR2QQQ"},  // the call in the text
      {"JA1ABC", "CQ TEST\rCQ TEST K\r", "JA1ABC"},              // no DE: MYCALL
      {"JA1ABC", "CQ DE 599 K\r", "JA1ABC"},                      // not a call
  };
  for (const auto& c : cases) {
    Session run;
    start_operating(&run, c.mycall);
    const int64_t off = run.transmit(c.text);
    const AirEvent* answer = run.hear(std::string(c.op) + " DE ", 20 * kSec);
    ASSERT_NE(answer, nullptr) << c.text;
    std::smatch m;
    const std::string text = answer->text;
    ASSERT_TRUE(std::regex_match(
        text, m, std::regex(std::string(c.op) + " DE ([A-Z0-9]+) ([A-Z0-9]+) K")))
        << text;
    EXPECT_EQ(m[1], m[2]);
    EXPECT_TRUE(std::regex_match(m[1].str(), kCall)) << m[1];
    const int64_t start = answer->begin - kSlot;
    EXPECT_GE(start - off, 2 * kSec) << text;
    EXPECT_LE(start - off, 5 * kSec) << text;
    EXPECT_NE(run.take_out().find(text + "\r\n"), std::string::npos);
  }
}

TEST(Simulator, NoStationAnswersATransmissionWithoutCq) {
  Session run;
  start_operating(&run);
  run.transmit("HELLO DE JA1ABC K\r");
  run.run_for(20 * kSec);
  for (const std::string& line : run.texts(Kind::kHeard))
    EXPECT_EQ(line.find("JA1ABC"), std::string::npos) << line;
}

// A whole QSO: our CQ, the answer, our report, the station's 599 and
// serial, our sign-off, its sign-off, then silence.
TEST(Simulator, AnsweredStationsExchange599AndASerialNumber) {
  Session run;
  start_operating(&run);
  run.transmit("CQ CQ CQ DE JA1ABC JA1ABC K\r");
  const AirEvent* answer = run.hear("JA1ABC DE ", 20 * kSec);
  ASSERT_NE(answer, nullptr);
  const std::string st = answer->text.substr(10, answer->text.find(' ', 10) - 10);
  run.run_for(3 * kSec);

  run.transmit(st + " DE JA1ABC\rUR 599 NR 001 001\r" + st + " DE JA1ABC K\r");
  ASSERT_NE(run.hear("TNX UR 599", 40 * kSec), nullptr);
  run.run_for(10 * kSec);
  const std::vector<std::string> heard = run.texts(Kind::kHeard);
  const auto report = std::find_if(heard.begin(), heard.end(), [](const std::string& line) {
    return line.rfind("TNX UR 599", 0) == 0;
  });
  ASSERT_NE(report, heard.begin());
  ASSERT_NE(report + 1, heard.end());
  EXPECT_EQ(*(report - 1), "JA1ABC DE " + st);
  EXPECT_TRUE(std::regex_match(*report, std::regex("TNX UR 599 599 NR ([0-9]{3}) \\1"))) << *report;
  EXPECT_EQ(*(report + 1), "JA1ABC DE " + st + " K");

  run.transmit(st + " DE JA1ABC TU 73 SK\r");
  ASSERT_NE(run.hear("TNX QSO 73", 40 * kSec), nullptr);
  run.run_for(10 * kSec);
  EXPECT_EQ(run.texts(Kind::kHeard).back(), "JA1ABC DE " + st + " SK");

  const size_t before = run.of(Kind::kHeard).size();
  run.transmit(st + " DE JA1ABC 73\r");
  run.run_for(10 * kSec);
  for (size_t i = before; i < run.of(Kind::kHeard).size(); ++i)
    EXPECT_EQ(run.of(Kind::kHeard)[i].text.find(st), std::string::npos);
}

TEST(Simulator, AStationHeardCallingCqAnswersWhenCalled) {
  Session run;
  start_operating(&run, "JH9ZZZ");
  const AirEvent* cq = run.hear("CQ CQ CQ DE ", 15 * kSec);
  ASSERT_NE(cq, nullptr);
  const std::string st = cq->text.substr(12, cq->text.find(' ', 12) - 12);
  run.hear("PSE K", 15 * kSec);
  run.transmit(st + " " + st + " DE JH9ZZZ JH9ZZZ K\r");
  ASSERT_NE(run.hear("JH9ZZZ DE " + st, 20 * kSec), nullptr);
  ASSERT_NE(run.hear("TNX UR 599 599 NR ", 20 * kSec), nullptr);
}

// The band's stations work 170 Hz, not reversed: on another shift, or
// reversed, nothing of them is heard and they do not hear us.
TEST(Simulator, HearsTheBandOnlyOnItsShiftAndPolarity) {
  const struct {
    const char* tuning;
    bool heard;
  } cases[] = {
      {"SHIFT 170\rREVERSE OFF", true},
      {"SHIFT 850", false},
      {"SHIFT 200", false},
      {"REVERSE ON", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tuning);
    Session run;
    start_operating(&run);
    run.send("\x03");
    run.send(c.tuning);
    run.send("\rK\r");
    run.run_for(100 * kSec);
    run.transmit("CQ CQ CQ DE JA1ABC JA1ABC K\r");
    const bool answered = run.hear("JA1ABC DE ", 20 * kSec) != nullptr;
    EXPECT_EQ(answered, c.heard);
    EXPECT_EQ(!run.texts(Kind::kHeard).empty(), c.heard);
    EXPECT_EQ(run.take_out().find("CQ CQ CQ DE ") != std::string::npos, c.heard);
    // Sending works on any tuning.
    EXPECT_EQ(run.texts(Kind::kSent).back(), "CQ CQ CQ DE JA1ABC JA1ABC K");
  }
}

TEST(Simulator, HearsOnlyWithItsTransmitterOffAndDeliversOnlyInConverse) {
  Session run;
  start_operating(&run);
  // Command mode while the first CQ comes: heard, not delivered.
  run.send("\x03");
  ASSERT_NE(run.hear("CQ CQ CQ DE ", 15 * kSec), nullptr);
  run.hear("PSE K", 15 * kSec);
  EXPECT_EQ(run.take_out(), "\r\ncmd:");
  // Keying up in the middle of the next CQ cuts what is heard of it.
  run.send("K\r");
  const AirEvent* cq = run.hear("CQ CQ CQ DE ", 100 * kSec);
  ASSERT_NE(cq, nullptr);
  const std::string line = cq->text;  // the whole first line was heard
  run.send("\x14");
  run.run_for(10 * kSec);
  run.send("\x04\\\\\\");
  run.run_for(15 * kSec);
  const std::vector<std::string> heard = run.texts(Kind::kHeard);
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "PSE K"), 1) << "heard through our carrier";
  EXPECT_NE(run.take_out().find(line + "\r\n"), std::string::npos);
}

// The same seed gives the same band however often the simulator is asked;
// another seed another band.
TEST(Simulator, ASeedMakesTheBandReproducible) {
  auto session = [](uint64_t seed, int64_t poll) {
    Session run(config(seed));
    start_operating(&run);
    auto step = [&](int64_t until) {
      if (poll == 0) return run.run_to(until);
      while (run.now + poll <= until) {
        run.now += poll;
        run.take();
      }
    };
    step(40 * kSec);
    run.send("\x14" "CQ CQ DE JA1ABC K\r\x04\\\\\\");
    step(400 * kSec);
    std::string trace;
    for (const AirEvent& e : run.events) trace += tnc::Simulator::format_event(e) + "\n";
    return std::make_pair(trace, run.out);
  };
  const auto first = session(99, 0);
  EXPECT_EQ(session(99, 0), first);
  EXPECT_EQ(session(99, 10 * kMs), first);  // a 100 Hz poll instead of exact wake-ups
  EXPECT_NE(session(100, 0).first, first.first);
  EXPECT_NE(first.first.find(" RX JA1ABC DE "), std::string::npos) << first.first;
}

TEST(Simulator, FormatsAirEventsAsLines) {
  EXPECT_EQ(tnc::Simulator::format_event({Kind::kTransmitterOn, 0, 12'345 * kMs, ""}),
            "12.345 TX-ON");
  EXPECT_EQ(tnc::Simulator::format_event({Kind::kSent, 0, 12'999 * kMs + 999'999, "CQ"}),
            "12.999 TX CQ");
  EXPECT_EQ(tnc::Simulator::format_event({Kind::kTransmitterOff, 0, 20 * kSec, "ABORTED"}),
            "20.000 TX-OFF ABORTED");
  EXPECT_EQ(tnc::Simulator::format_event({Kind::kHeard, 0, 5 * kMs, "PSE K"}), "0.005 RX PSE K");
}

}  // namespace
