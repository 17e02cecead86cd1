// TEKBEN through its built-in sound-card TNC, a QSO with a second
// sound-card TNC on the other end of an audio cable: what the program sends
// and relies on is the same as with any TNC, and a whole QSO goes through
// audio both ways.  The virtual clock; the other station is one more
// source of the machine's waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "control/tekben.h"
#include "platform/host/beeper.h"
#include "platform/host/clock.h"
#include "platform/host/display.h"
#include "platform/host/script_keys.h"
#include "platform/pc98/machine.h"
#include "support/audio_cable.h"
#include "support/temp_dir.h"
#include "tnc/front_end.h"
#include "tnc/ptt.h"
#include "tnc/sound_air.h"
#include "tnc/tnc_line.h"

namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kSec = 1'000'000'000;

std::unique_ptr<tnc::FrontEnd> sound_card_tnc(test::AudioCable& cable, int port) {
  std::string error;
  return std::make_unique<tnc::FrontEnd>(
      tnc::Config{}, std::make_unique<tnc::SoundAir>(cable.port(port), tnc::open_ptt("none", &error)));
}

// The other station: a sound-card TNC whose terminal is typed at set times.
struct Station {
  struct Typed {
    int64_t at;
    std::string bytes;
  };
  std::unique_ptr<tnc::FrontEnd> tnc;
  std::vector<Typed> script;
  size_t next = 0;
  std::string heard;

  int64_t deadline(int64_t now) const {
    int64_t at = std::min(tnc->next_event(now), tnc->output_ready_at(now));
    if (next < script.size()) at = std::min(at, std::max(now, script[next].at));
    return at;
  }
  void run(int64_t now) {
    for (; next < script.size() && script[next].at <= now; ++next)
      for (char c : script[next].bytes) tnc->from_terminal(now, static_cast<uint8_t>(c));
    uint8_t byte;
    while (tnc->to_terminal(now, &byte)) heard.push_back(static_cast<char>(byte));
  }
};

TEST(SoundCardQso, TekbenWorksAStationThroughTheSoundCardTnc) {
  test_support::TempDir dir;
  dir.write("QSO.RTY", "TITLE\nqso\n");
  dir.write("tnc231.cfg", "MYCALL JA1ABC\r\nECHO OFF\r\n");
  test::AudioCable cable(8000, 20 * kMs, {{1}, {0}});
  tnc::TncLine line(sound_card_tnc(cable, 0));
  Station station{sound_card_tnc(cable, 1),
                  {{2 * kSec, "\x03" "ECHO OFF\rMYCALL JA2XYZ\rK\r"},
                   {20 * kSec, "\x14" "CQ CQ DE JA2XYZ JA2XYZ K\r\x04\\\\\\"}},
                  0,
                  {}};

  host::LocalTime start{};
  ASSERT_TRUE(host::parse_local_time("1989-03-15 09:30:00", &start));
  host::VirtualClock clock(start);
  host::ScriptKeys keys;
  host::HeadlessDisplay display;
  host::RecorderBeeper beeper;
  pc98::MachineConfig config;
  config.directory = dir.string();
  pc98::Machine machine(config, pc98::HostDevices{clock, line, keys, display, beeper});
  machine.reactor().add({.deadline = [&](int64_t now) { return station.deadline(now); },
                         .ready = [&](int64_t now) { station.run(now); }});

  keys.type(0, "1\r");
  keys.type(30 * kSec, "\x01");
  keys.type(31 * kSec, "\r");    // IS THIS HIS CALL [ JA2XYZ ] ? yes
  keys.type(32 * kSec, "\x15");  // serial number 001
  keys.type(33 * kSec, "^");
  keys.press_function(35 * kSec, 1);
  keys.type(36 * kSec, "ur 599 ");
  keys.press_function(37 * kSec, 10);
  keys.type(38 * kSec, "tu\\");
  keys.type(60 * kSec, "\x1b");
  keys.type(61 * kSec, "X\r");
  ASSERT_EQ(machine.run_program(tekben_main, program_reset, {"JA1ABC", "QSO.RTY", "0"}), 0);

  // Our over reached the other station whole, through the sound cards.
  EXPECT_NE(station.heard.find("JA2XYZ UR 599 001 TU"), std::string::npos) << station.heard;
  // And its CQ is in the day's log, as TEKBEN received it.
  std::string log;
  {
    std::ifstream in(dir.path() / "890315.log", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    log = text.str();
  }
  EXPECT_NE(log.find("CQ CQ DE JA2XYZ JA2XYZ K\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("JA2XYZ UR 599 001 TU"), std::string::npos) << log;
}

}  // namespace
