#include "tnc/contest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tnc/simulator.h"

namespace {

constexpr int64_t kSec = 1'000'000'000;
const std::regex kCall("(J[A-S][0-9][A-Z]{2,3}|7[K-N][1-4][A-Z]{3})");

struct Record {
  int64_t at;
  std::string fields;
};

// The band driven as its air drives it: our transmissions end at chosen
// times; whatever the band starts by then is collected with the truth.
struct Contest {
  explicit Contest(tnc::ContestSettings settings = {}, uint64_t seed = 1)
      : band(settings, seed, [this](int64_t at, const std::string& f) { truth.push_back({at, f}); }) {
    band.on_converse(0);
  }
  // Our over ends at `at`; returns what the band sends in the 8 s after
  // (the replies; a run station's CQ waits for 10 s of quiet).
  std::vector<tnc::Signal> over(int64_t at, const std::string& text) {
    now = std::max(now, at);
    band.on_operator_done(now, text, "JR1QRP");
    return listen(now + 8 * kSec);
  }
  // What the band sends until then, the first transmission and those
  // starting with it.
  std::vector<tnc::Signal> listen(int64_t until) {
    std::vector<tnc::Signal> heard;
    while (band.next_due() <= until) {
      now = std::max(now, band.next_due());
      for (tnc::Signal& s : band.start(now, "JR1QRP")) heard.push_back(std::move(s));
    }
    now = until;
    return heard;
  }
  std::vector<tnc::Signal> over(const std::string& text) { return over(now, text); }
  // A CQ that brings at least `callers` (after waiting long enough for them).
  std::vector<tnc::Signal> pile_up(size_t callers) {
    for (int tries = 0; tries < 50; ++tries) {
      std::vector<tnc::Signal> heard = over(now + 60 * kSec, "CQ TEST DE JR1QRP TEST");
      if (heard.size() >= callers) return heard;
      over("QRZ? DE JR1QRP");  // let them go back to waiting
    }
    ADD_FAILURE() << "no pile-up of " << callers;
    return {};
  }
  size_t count(const std::string& kind, const std::string& call) const {
    return static_cast<size_t>(std::count_if(truth.begin(), truth.end(), [&](const Record& r) {
      return r.fields.find("\"kind\":\"" + kind + "\"") != std::string::npos &&
             r.fields.find("\"call\":\"" + call + "\"") != std::string::npos;
    }));
  }
  const Record* log_of(const std::string& call) const {
    for (const Record& r : truth)
      if (r.fields.find("\"kind\":\"log\",\"call\":\"" + call + "\"") != std::string::npos) return &r;
    return nullptr;
  }

  std::vector<Record> truth;
  tnc::ContestBand band;
  int64_t now = 0;
};

std::string exchange_of(const std::string& text) {
  std::smatch m;
  const std::regex kExchange(" 599 ([0-9A-Z]+) \\1 K");
  return std::regex_search(text, m, kExchange) ? m[1].str() : "";
}

TEST(ContestBand, CallersAnswerACqInPileUpsOfUpToFiveEachOnItsOwnStartToneAndStrength) {
  tnc::ContestSettings settings;
  settings.callers_per_minute = 20;
  settings.snr_low_db = 0;
  settings.snr_high_db = 20;
  size_t most = 0;
  for (uint64_t seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Contest run(settings, seed);
    const std::vector<tnc::Signal> heard = run.over(60 * kSec, "TEST TEST DE JR1QRP JR1QRP TEST");
    ASSERT_FALSE(heard.empty());
    EXPECT_LE(heard.size(), 5u);
    most = std::max(most, heard.size());
    std::set<std::string> calls;
    for (size_t i = 0; i < heard.size(); ++i) {
      EXPECT_TRUE(std::regex_match(heard[i].call, kCall)) << heard[i].call;
      EXPECT_TRUE(heard[i].text == "DE " + heard[i].call + "\r" ||
                  heard[i].text == "DE " + heard[i].call + " " + heard[i].call + "\r")
          << heard[i].text;
      EXPECT_GT(heard[i].at, 60 * kSec);
      if (i > 0) {
        EXPECT_GT(heard[i].at, heard[i - 1].at) << "each a little later";
      }
      EXPECT_GE(heard[i].snr_db, 0);
      EXPECT_LE(heard[i].snr_db, 20);
      EXPECT_LE(std::abs(heard[i].offset_hz), 150);
      calls.insert(heard[i].call);
    }
    EXPECT_EQ(calls.size(), heard.size()) << "distinct stations";
    EXPECT_EQ(run.count("sent", heard[0].call), 1u) << "the truth has what each sent";
  }
  EXPECT_GE(most, 3u) << "pile-ups happen";
}

TEST(ContestBand, AnswersByTable) {
  struct Case {
    const char* name;
    // What we send to the pile-up, given its first caller's call; what must
    // come back from whom.
    std::string (*to_pile_up)(const std::string& first);
    enum { kFirstSendsExchange, kOnlyFirstCallsAgain, kAllCallAgain, kFirstConfused } expect;
  };
  const Case cases[] = {
      {"his full call and our exchange", [](const std::string& c) { return c + " DE JR1QRP 599 001 001"; },
       Case::kFirstSendsExchange},
      {"a partial call", [](const std::string& c) { return c.substr(c.size() - 3) + "?"; },
       Case::kOnlyFirstCallsAgain},
      {"AGN to the pile-up", [](const std::string&) { return std::string("AGN? DE JR1QRP"); },
       Case::kAllCallAgain},
      {"a wrong call one letter off",
       [](const std::string& c) {
         std::string wrong = c;
         wrong.back() = wrong.back() == 'Z' ? 'Y' : 'Z';
         return wrong + " DE JR1QRP 599 001";
       },
       Case::kFirstConfused},
  };
  tnc::ContestSettings settings;
  settings.callers_per_minute = 20;
  for (const Case& c : cases) {
    for (uint64_t seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      Contest run(settings, seed);
      const std::vector<tnc::Signal> pile = run.pile_up(2);
      ASSERT_GE(pile.size(), 2u);
      const std::string first = pile[0].call;
      // A partial that only the first caller's call holds.
      if (c.expect == Case::kOnlyFirstCallsAgain) {
        bool unique = true;
        for (size_t i = 1; i < pile.size(); ++i)
          unique = unique && pile[i].call.find(first.substr(first.size() - 3)) == std::string::npos;
        if (!unique) continue;
      }
      const std::vector<tnc::Signal> back = run.over(c.to_pile_up(first));
      ASSERT_FALSE(back.empty());
      switch (c.expect) {
        case Case::kFirstSendsExchange:
          ASSERT_EQ(back.size(), 1u) << "the rest wait";
          EXPECT_EQ(back[0].call, first);
          EXPECT_EQ(back[0].text.rfind("JR1QRP DE " + first + " 599 ", 0), 0u) << back[0].text;
          EXPECT_NE(exchange_of(back[0].text), "");
          break;
        case Case::kOnlyFirstCallsAgain:
          ASSERT_EQ(back.size(), 1u);
          EXPECT_EQ(back[0].call, first);
          EXPECT_EQ(back[0].text.rfind("DE " + first, 0), 0u);
          break;
        case Case::kAllCallAgain:
          EXPECT_EQ(back.size(), pile.size());
          for (const tnc::Signal& s : back) EXPECT_EQ(s.text.rfind("DE " + s.call, 0), 0u);
          break;
        case Case::kFirstConfused:
          ASSERT_EQ(back.size(), 1u);
          EXPECT_EQ(back[0].call, first);
          // He sends his call again, or takes the call for his and answers.
          EXPECT_TRUE(back[0].text == "DE " + first + " " + first + "\r" ||
                      back[0].text.rfind("JR1QRP DE " + first + " 599 ", 0) == 0)
              << back[0].text;
          break;
      }
    }
  }
}

TEST(ContestBand, AQsoIsLoggedOnceBothHaveTheExchangeAndRepeatsAreAnsweredFirst) {
  tnc::ContestSettings settings;
  settings.callers_per_minute = 10;
  Contest run(settings, 3);
  const std::string call = run.pile_up(1)[0].call;
  // A serial that looks like a report is a serial after the report.
  const std::vector<tnc::Signal> exchange = run.over(call + " DE JR1QRP 599 123 123");
  ASSERT_EQ(exchange.size(), 1u);
  const std::string his = exchange_of(exchange[0].text);
  ASSERT_NE(his, "");
  // AGN and NR? bring the exchange again; nothing is logged meanwhile.
  const std::vector<tnc::Signal> again = run.over("AGN?");
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].text, exchange[0].text);
  const std::vector<tnc::Signal> number = run.over(call + " NR?");
  ASSERT_EQ(number.size(), 1u);
  EXPECT_EQ(number[0].text, his + " " + his + "\r");
  EXPECT_EQ(run.log_of(call), nullptr);
  run.over("TU DE JR1QRP TEST");
  const Record* log = run.log_of(call);
  ASSERT_NE(log, nullptr);
  EXPECT_NE(log->fields.find("\"worked\":\"JR1QRP\""), std::string::npos) << log->fields;
  EXPECT_NE(log->fields.find("\"exch_sent\":\"" + his + "\""), std::string::npos);
  EXPECT_NE(log->fields.find("\"rst_rcvd\":\"599\",\"exch_rcvd\":\"123\""), std::string::npos);
}

// A scripted run operator: CQ, the first caller with our serial, TU.
struct Operator {
  Contest& run;
  int serial = 1;
  std::vector<std::string> worked;
  void cycle() {
    const std::vector<tnc::Signal> pile = run.over(run.now + 5 * kSec, "CQ TEST DE JR1QRP TEST");
    if (pile.empty()) return;
    char nr[8];
    std::snprintf(nr, sizeof nr, "%03d", serial);
    const std::vector<tnc::Signal> back = run.over(pile[0].call + " DE JR1QRP 599 " + nr + " " + nr);
    if (back.size() == 1 && exchange_of(back[0].text) != "") {
      ++serial;
      worked.push_back(pile[0].call);
    }
    run.over("TU DE JR1QRP TEST");
  }
};

TEST(ContestBand, SomeCallAgainAfterTheirQsoAndSomeFadeOutForGood) {
  tnc::ContestSettings settings;
  settings.callers_per_minute = 6;
  settings.fading = true;
  Contest run(settings, 11);
  Operator op{run, 1, {}};
  while (run.now < 3 * 3600 * kSec) op.cycle();
  ASSERT_GT(op.worked.size(), 90u);
  // A dupe: a station that logged us twice, having called again.
  std::map<std::string, int> logs;
  for (const Record& r : run.truth) {
    std::smatch m;
    if (std::regex_search(r.fields, m, std::regex("^\"kind\":\"log\",\"call\":\"([^\"]+)\""))) ++logs[m[1]];
  }
  EXPECT_GT(std::count_if(logs.begin(), logs.end(), [](const auto& l) { return l.second > 1; }), 0);
  // A fade: the station that faded never logged (after its fade) and never
  // answered our call after it.
  size_t faded = 0;
  for (const Record& r : run.truth) {
    if (r.fields.find("\"kind\":\"faded\"") == std::string::npos) continue;
    ++faded;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.fields, m, std::regex("\"call\":\"([^\"]+)\"")));
    for (const Record& later : run.truth)
      if (later.at > r.at) {
        EXPECT_EQ(later.fields.find("\"call\":\"" + m[1].str() + "\""), std::string::npos) << later.fields;
      }
  }
  EXPECT_GT(faded, 0u);
}

TEST(ContestBand, AStationThatFadesMidExchangeLogsNothing) {
  tnc::ContestSettings settings;
  settings.callers_per_minute = 20;
  settings.fading = true;
  for (uint64_t seed = 1; seed <= 30; ++seed) {
    Contest run(settings, seed);
    const std::vector<tnc::Signal> pile = run.pile_up(1);
    const tnc::Signal* fading = nullptr;
    for (const tnc::Signal& s : pile)
      if (s.fade_at != host::kNever) fading = &s;
    if (!fading) continue;
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + fading->call);
    const std::vector<tnc::Signal> back = run.over(fading->call + " DE JR1QRP 599 001");
    // Faded before our call ends: no answer; after: the exchange, but
    // nothing heard after the fade and no log.
    for (const tnc::Signal& s : back) EXPECT_LT(s.at, fading->fade_at);
    run.over(fading->fade_at + kSec, "TU DE JR1QRP TEST");
    EXPECT_EQ(run.log_of(fading->call), nullptr);
    EXPECT_EQ(run.count("faded", fading->call), 1u);
    return;
  }
  FAIL() << "no caller faded";
}

TEST(ContestBand, RunStationsCallCqAndLogWhenWeAnswer) {
  tnc::ContestSettings settings;
  settings.callers_per_minute = 0;  // nobody answers our CQ: only run stations
  Contest run(settings, 5);
  const std::vector<tnc::Signal> heard = run.listen(200 * kSec);
  ASSERT_EQ(heard.size(), 1u);
  const std::string call = heard[0].call;
  EXPECT_EQ(heard[0].text, "CQ TEST DE " + call + " " + call + " TEST\r");
  const std::vector<tnc::Signal> exchange = run.over(call + " DE JR1QRP JR1QRP");
  ASSERT_EQ(exchange.size(), 1u);
  EXPECT_NE(exchange_of(exchange[0].text), "");
  const std::vector<tnc::Signal> tu = run.over(call + " DE JR1QRP 599 001 001");
  ASSERT_EQ(tu.size(), 1u);
  EXPECT_EQ(tu[0].text, "TU DE " + call + " TEST\r");
  EXPECT_NE(run.log_of(call), nullptr);
}

TEST(ContestBand, TheExchangeFormAndThePracticePeriodFollowTheSettings) {
  tnc::ContestSettings settings;
  settings.exchange = tnc::ContestSettings::Exchange::kWord;
  settings.minutes = 10;
  settings.callers_per_minute = 10;
  Contest run(settings, 2);
  const std::string call = run.pile_up(1)[0].call;
  const std::vector<tnc::Signal> back = run.over(call + " DE JR1QRP 599 TOKYO TOKYO");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_TRUE(std::regex_search(back[0].text, std::regex(" 599 ([A-Z]{4,}) \\1 K"))) << back[0].text;
  EXPECT_EQ(run.band.ends_at(), 600 * kSec);
  run.over(700 * kSec, "TU DE JR1QRP TEST");
  run.over(800 * kSec, "CQ TEST DE JR1QRP");
  // Callers who came before the end may still call; no new ones come.
  EXPECT_TRUE(std::any_of(run.truth.begin(), run.truth.end(),
                          [](const Record& r) { return r.fields == "\"kind\":\"end\""; }));
}

TEST(ContestBand, TheSameSeedGivesTheSameContest) {
  auto truth_of = [](uint64_t seed) {
    tnc::ContestSettings settings;
    settings.fading = true;
    Contest run(settings, seed);
    Operator op{run, 1, {}};
    while (run.now < 600 * kSec) op.cycle();
    std::string all;
    for (const Record& r : run.truth) all += std::to_string(r.at) + r.fields + "\n";
    return all;
  };
  EXPECT_EQ(truth_of(9), truth_of(9));
  EXPECT_NE(truth_of(9), truth_of(10));
}

TEST(SimOptions, ReadsTheSimulatorSettings) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {{"audio,snr=6,fading=on,neighbour=on", true},
                        {"neighbour=yes", false},
                        {"contest,rate=2.5,snr=-3..12,exchange=word,minutes=30,seed=0x10", true},
                        {"snr=12..3", false},
                        {"fading=yes", false},
                        {"rate=-1", false},
                        {"minutes=2.5", false},
                        {"exchange=zone", false},
                        {"loud", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    tnc::SimOptions o;
    std::string error;
    EXPECT_EQ(tnc::parse_sim_options(c.text, &o, &error), c.ok) << error;
    EXPECT_EQ(error.empty(), c.ok);
  }
  tnc::SimOptions o;
  std::string error;
  ASSERT_TRUE(tnc::parse_sim_options("contest,rate=2.5,snr=-3..12,exchange=word,minutes=30,seed=0x10", &o, &error));
  EXPECT_TRUE(o.contest);
  EXPECT_FALSE(o.audio);
  EXPECT_EQ(o.contest_settings.callers_per_minute, 2.5);
  EXPECT_EQ(o.contest_settings.snr_low_db, -3);
  EXPECT_EQ(o.contest_settings.snr_high_db, 12);
  EXPECT_EQ(o.contest_settings.exchange, tnc::ContestSettings::Exchange::kWord);
  EXPECT_EQ(o.contest_settings.minutes, 30);
  EXPECT_EQ(o.seed, 16u);
}

// Through the TNC: a pile-up on the text band prints the loudest caller of
// each moment, so later and louder callers cut into the first.
TEST(ContestBand, APileUpOnTheTextBandIsHeardAsTheTncPrintsIt) {
  tnc::Config config;
  config.seed = 4;
  tnc::SimOptions options;
  options.contest = true;
  options.contest_settings.callers_per_minute = 30;
  std::vector<Record> truth;
  tnc::Simulator sim(config, options, [&](int64_t at, const std::string& f) { truth.push_back({at, f}); });
  int64_t now = 0;
  std::string out;
  auto send = [&](const std::string& bytes) {
    for (char c : bytes) sim.from_terminal(now, static_cast<uint8_t>(c));
  };
  auto run_to = [&](int64_t until) {
    uint8_t byte;
    while (now < until) {
      now = std::min(until, std::max(now + 1, std::min(sim.next_event(now), sim.output_ready_at(now))));
      sim.advance(now);
      while (sim.to_terminal(now, &byte)) out.push_back(static_cast<char>(byte));
    }
  };
  send("\x03\rECHO OFF\rMYCALL JR1QRP\rK\r");
  run_to(60 * kSec);
  out.clear();
  send("\x14TEST DE JR1QRP TEST\x04");
  run_to(80 * kSec);
  // Every caller that started is in the truth; what is printed holds at
  // least one of their calls whole.
  std::vector<std::string> calls;
  for (const Record& r : truth) {
    std::smatch m;
    if (std::regex_search(r.fields, m, std::regex("\"kind\":\"sent\",\"call\":\"([^\"]+)\"")))
      calls.push_back(m[1]);
  }
  ASSERT_FALSE(calls.empty());
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                          [&](const std::string& c) { return out.find(c) != std::string::npos; }))
      << out;
}

}  // namespace

namespace {

// Two minutes of the band from converse mode with our receiver's mark at
// `mark`: the first "CQ CQ CQ DE CALL" printed, or nothing.
std::string listen_for_cq(const std::string& settings, int mark) {
  tnc::Config config;
  config.seed = 1;
  tnc::SimOptions options;
  std::string error;
  EXPECT_TRUE(tnc::parse_sim_options(settings, &options, &error)) << error;
  tnc::Simulator sim(config, options, nullptr);
  int64_t now = 0;
  std::string out;
  for (char ch : "\x03\rECHO OFF\rMYCALL JR1QRP\rMARK " + std::to_string(mark) + "\rK\r")
    sim.from_terminal(now, static_cast<uint8_t>(ch));
  uint8_t byte;
  while (now < 120 * kSec) {
    now = std::min(120 * kSec, std::max(now + 1, std::min(sim.next_event(now), sim.output_ready_at(now))));
    sim.advance(now);
    while (sim.to_terminal(now, &byte)) out.push_back(static_cast<char>(byte));
  }
  std::smatch m;
  return std::regex_search(out, m, std::regex("CQ CQ CQ DE [0-9A-Z]+")) ? m[0].str() : "";
}

// The audio band: the plain band's CQ keyed by the modulator, through the
// noise, copied by the demodulator; and our CQ copied by the band's ear,
// which a contest's callers answer.
TEST(AudioBand, StationsAreCopiedThroughTheNoiseAndHearUs) {
  // A run of the simulator from converse mode; with `cq`, our CQ at 20 s.
  struct Heard {
    std::string out;
    std::vector<std::string> calls;  // who transmitted, by the truth
    std::vector<int> offsets;        // and how far off our tone
  };
  auto listen = [](uint64_t seed, const std::string& settings, bool cq) {
    tnc::Config config;
    config.seed = seed;
    tnc::SimOptions options;
    std::string error;
    EXPECT_TRUE(tnc::parse_sim_options(settings, &options, &error)) << error;
    Heard h;
    tnc::Simulator sim(config, options, [&](int64_t, const std::string& f) {
      std::smatch m;
      if (std::regex_search(f, m, std::regex("\"kind\":\"sent\",\"call\":\"([^\"]+)\".*\"offset_hz\":(-?[0-9]+)"))) {
        h.calls.push_back(m[1]);
        h.offsets.push_back(std::stoi(m[2]));
      }
    });
    int64_t now = 0;
    auto send = [&](const std::string& bytes) {
      for (char ch : bytes) sim.from_terminal(now, static_cast<uint8_t>(ch));
    };
    auto run_to = [&](int64_t until) {
      uint8_t byte;
      while (now < until) {
        now = std::min(until, std::max(now + 1, std::min(sim.next_event(now), sim.output_ready_at(now))));
        sim.advance(now);
        while (sim.to_terminal(now, &byte)) h.out.push_back(static_cast<char>(byte));
      }
    };
    send("\x03\rECHO OFF\rMYCALL JR1QRP\rK\r");
    run_to(20 * kSec);
    if (cq) {
      h.out.clear();
      send("\x14TEST DE JR1QRP TEST\x04");
      run_to(40 * kSec);
    }
    return h;
  };
  const Heard plain = listen(8, "audio,snr=15", false);
  EXPECT_TRUE(std::regex_search(plain.out, std::regex("CQ CQ CQ DE (J[AHRE][0-9][A-Z]{2,3}|7K[1-4][A-Z]{3})")))
      << plain.out;
  // A caller alone and within 60 Hz of us (the decoder looks 100 Hz
  // around its tones), answering our CQ as the band's ear copied it.
  for (uint64_t seed = 1; seed <= 30; ++seed) {
    const Heard h = listen(seed, "audio,snr=15,contest,rate=3", true);
    if (h.calls.size() != 1 || std::abs(h.offsets[0]) > 60) continue;
    SCOPED_TRACE("seed " + std::to_string(seed));
    EXPECT_NE(h.out.find("DE " + h.calls[0]), std::string::npos) << h.out;
    return;
  }
  FAIL() << "no caller alone";
}

TEST(AudioBand, ANeighbourIsOnItsOwnFrequency) {
  // The contest without callers: only the neighbour's CQs are on the air,
  // 250 to 400 Hz off our tones, beyond what the receiver searches.
  const std::string settings = "audio,snr=15,neighbour=on,contest,rate=0";
  EXPECT_EQ(listen_for_cq(settings, 2125), "");
  const std::string above = listen_for_cq(settings, 2125 + 325), below = listen_for_cq(settings, 2125 - 325);
  EXPECT_NE(above.empty(), below.empty()) << "heard on one side of us: " << above << below;
  EXPECT_EQ(listen_for_cq("audio,snr=15,contest,rate=0", 2125 + 325) + listen_for_cq("audio,snr=15,contest,rate=0", 2125 - 325), "")
      << "no neighbour without the setting";
}

}  // namespace
