// A contest on the simulated band: stations that answer our CQ, alone or in
// pile-ups, and run stations calling CQ for us to pounce on.  Pure
// decisions, like the plain band (band.h); the air carries the texts.
//
// - Callers come at the set rate (a Poisson stream) from the moment the TNC
//   first enters converse mode, and wait for a CQ.  Our transmission with
//   "CQ", "TEST" or "QRZ" brings up to five of them back, each a little
//   later than the one before and on its own tone and strength:
//   "DE JA1ABC" or "DE JA1ABC JA1ABC".
// - Our transmission naming a caller (his full call, our call after "DE"
//   or MYCALL): he answers "OP DE JA1ABC 599 012 012 K" (or the exchange
//   word, "599 TOKYO TOKYO"); the rest of the pile-up waits for the next
//   CQ.  If we sent our report and exchange after his call, he has them;
//   once he has ours and has sent his, our next transmission that does not
//   ask for a repeat ends the QSO: he logs it (the truth, below).
// - "AGN", "AGN?", "?", "NR?", "RPT" or a bare "NR" to the station we work:
//   he sends his exchange again ("NR?": the number or word alone).  To a
//   pile-up: everyone calls again.
// - A partial call ("1AB", "ABC?") brings back the callers whose call holds
//   it, and only them.  A wrong call one or two characters from a caller's
//   confuses him the way it does on the air: he either sends his call again
//   ("DE JA1ABC JA1ABC") or takes it for his and answers with his exchange,
//   and then logs what he thinks was a QSO with us.  A call nobody has
//   brings the pile-up back.
// - A caller answers two to four of our CQs; not worked by then, he goes.
// - Some callers call again minutes after their QSO (dupes).  With fading
//   on, some fade out for good within half a minute of their first call: not
//   heard, hearing nothing, logging nothing.
// - Between our runs, now and then (every 60 to 180 s of quiet) a run
//   station calls "CQ TEST DE JA3XYZ JA3XYZ TEST"; call him and he answers
//   like a caller, then logs once he has our exchange ("TU DE JA3XYZ TEST").
// - The practice period (minutes, 0: no end) counts from the first converse
//   mode; after it no new caller comes, and what is under way finishes.
//
// The truth: each transmission and each QSO a station logs, as JSON fields
// handed to `truth` with the time ("kind" "sent": call, text, snr_db,
// offset_hz (of his mark above ours); "log": call,
// worked (our call as he copied it), rst_sent, exch_sent, rst_rcvd,
// exch_rcvd; "faded": call; "end": the practice period is over).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tnc/random.h"
#include "tnc/stations.h"

namespace tnc {

struct ContestSettings {
  double callers_per_minute = 3;
  double snr_low_db = 0, snr_high_db = 20;  // each caller's, uniformly between
  bool fading = false;
  enum class Exchange { kSerial, kWord } exchange = Exchange::kSerial;
  int minutes = 0;  // the practice period; 0: no end
};

// One record of the truth: the time and the JSON fields without braces.
using Truth = std::function<void(int64_t at, const std::string& fields)>;

class ContestBand final : public Stations {
 public:
  ContestBand(const ContestSettings& settings, uint64_t seed, Truth truth);

  void on_converse(int64_t now) override;
  void on_operator_done(int64_t now, std::string_view text, std::string_view mycall) override;
  int64_t next_due() const override;
  std::vector<Signal> start(int64_t now, std::string_view mycall) override;
  bool overlapping() const override { return true; }

  // When the practice period ends; kNever before it has begun or without an end.
  int64_t ends_at() const;

 private:
  enum class Stage { kWaiting, kCalling, kWorking };
  struct Caller {
    std::string call, exchange;  // the exchange: "012" or "TOKYO"
    double snr_db = 0, offset_hz = 0;
    int64_t fade_at = host::kNever;
    Stage stage = Stage::kWaiting;
    bool twice = false;       // sends his call twice
    int patience = 3;         // CQs he answers unworked before he goes
    bool run = false;         // a run station that called CQ
    bool sent_exchange = false, got_ours = false;
    std::string rst_rcvd, exch_rcvd;
  };

  void catch_up(int64_t now);
  Caller make_caller();
  std::string make_call();
  void send(int64_t at, const Caller& caller, std::string text);
  void send_call(int64_t at, const Caller& caller);
  void send_exchange(int64_t at, const Caller& caller, std::string_view op, bool alone);
  void log_qso(int64_t at, size_t index, std::string_view op);
  void drop_faded(int64_t now);
  int64_t reply_delay();
  bool taken(std::string_view call) const;

  ContestSettings settings_;
  Random random_;
  Truth truth_;
  int64_t begun_at_ = host::kNever, next_arrival_ = host::kNever, next_run_cq_ = host::kNever;
  int64_t quiet_since_ = 0;
  std::vector<Caller> callers_;  // waiting, calling or being worked
  struct Return {
    int64_t at;
    Caller caller;
  };
  std::vector<Return> returning_;  // dupes to be
  std::vector<std::string> gone_;  // calls that logged us or faded: no fresh caller has one
  std::vector<Signal> pending_;      // in the order they start
  std::string last_op_;
};

// Reads the simulator's settings "audio,snr=6,fading=on,neighbour=on,contest,
// rate=3,exchange=word,minutes=30,seed=N" (the part after "sim:"); false with
// *error saying what is wrong.
struct SimOptions {
  bool audio = false;
  bool contest = false;
  ContestSettings contest_settings;  // its S/N and fading also the plain band's on audio
  bool snr_given = false;
  bool neighbour = false;  // on audio: a QSO 250 to 400 Hz away
  bool seeded = false;
  uint64_t seed = 0;
};
bool parse_sim_options(std::string_view text, SimOptions* options, std::string* error);

}  // namespace tnc
