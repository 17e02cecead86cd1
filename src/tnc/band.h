// The simulated band as heard on the TNC's frequency: who transmits what,
// and when.  Pure decisions; the simulator puts the texts on the air.
//
// - Stations calling CQ: the first from 2 to 8 s after the TNC enters
//   converse mode (re-entering converse brings a call more than 10 s away
//   forward again), then one every 30 to 90 s, start to start.  Each is a
//   new station: "CQ CQ CQ DE JH1XYZ JH1XYZ JH1XYZ" once or twice, then
//   "PSE K".
// - When the operator's transmitter goes off, the band answers 2 to 5 s
//   later (a reply waits for the air to be clear and holds back any CQ):
//     * a transmission with "DE" and the call of a station heard before:
//       that station answers.  The first time with its report and serial
//       number: "OP DE ST" / "TNX UR 599 599 NR 012 012" / "OP DE ST K";
//       the second time it signs: "OP DE ST" / "TNX QSO 73 GL" /
//       "OP DE ST SK"; after that it is silent.
//     * otherwise a transmission with "CQ": a new station answers,
//       "OP DE ST ST K".
//   OP is the call after "DE" in the operator's text when it looks like a
//   call sign, else MYCALL.  Words are runs of letters, digits and "/".
// - Call signs: JA, JH, JR or JE with a digit and two or three letters, or
//   7K with 1 to 4 and three letters; never MYCALL nor a station already
//   known.  The last 8 stations are remembered.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/clock.h"
#include "tnc/random.h"
#include "tnc/stations.h"

namespace tnc {

class Band final : public Stations {
 public:
  // Its stations at `snr_db` (the audio band's; the text band prints them
  // clean at the default).
  explicit Band(uint64_t seed, double snr_db = 30) : random_(seed), snr_db_(snr_db) {}

  void on_converse(int64_t now) override;
  void on_operator_done(int64_t now, std::string_view text, std::string_view mycall) override;
  // When the next station would start, were the air clear; kNever: none.
  int64_t next_due() const override;
  // The transmission due by `now`, at most one.
  std::vector<Signal> start(int64_t now, std::string_view mycall) override;

 private:
  enum class Stage { kCalledCq, kAnsweredCq, kExchanged, kSigned };
  struct Station {
    std::string call;
    Stage stage = Stage::kCalledCq;
    int serial = 1;
  };
  Station& new_station(std::string_view mycall, Stage stage);
  Station* known(std::string_view call);
  std::string make_call();

  Random random_;
  double snr_db_;
  int64_t next_cq_at_ = host::kNever;  // not before converse mode is first entered
  bool reply_pending_ = false;
  int64_t reply_at_ = 0;
  std::string reply_text_, reply_call_;
  std::array<Station, 8> stations_;
  size_t station_count_ = 0, station_next_ = 0;
};

// A word that can be a call sign: 3 to 10 of A-Z, 0-9 and "/", with a
// letter and a digit.
bool looks_like_call(std::string_view word);
// The words of a text in upper case: runs of letters, digits and "/" (and
// "?" when asked: "NR?", "AGN?").
std::vector<std::string> words_of(std::string_view text, bool question = false);
// The text with a-z as A-Z: call signs and commands are taken in either case.
std::string upper(std::string text);

}  // namespace tnc
