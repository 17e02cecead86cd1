// The scripted line for tests: a TNC whose bytes and modem-line changes are
// laid down in advance on the virtual clock, and a recorder of everything
// the program does to the line.
//
// - deliver(at, bytes): the bytes can be received from `at` on, in the
//   order they were delivered (a delivery never overtakes an earlier one).
// - set_cts / set_dsr(at, on): from `at` on the input reads `on`; both are
//   asserted until the first change.  Changes for the same time apply in
//   the order they were made.
// - next_event(now): the first delivery or change after `now`.
// - events(): each byte sent (tx) and received (rx), each change of DTR and
//   RTS (both start off) and of the speed and framing, with its time.
//   trace_text() gives one line per event, "SECONDS.mmm KIND VALUE":
//   "0.500 tx 12", "1.250 rx 4b", "0.000 dtr 1", "0.000 speed 1200 8N1".
#pragma once
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/line.h"

namespace host {

class ScriptLine final : public Line {
 public:
  struct Event {
    int64_t time;
    enum class Kind { kTx, kRx, kDtr, kRts, kSpeed } kind;
    int value;         // the byte, 0/1 for DTR and RTS, the speed
    std::string text;  // for kSpeed: "1200 8N1"
  };

  void deliver(int64_t at, std::string_view bytes, uint8_t errors = 0);
  void set_cts(int64_t at, bool asserted);
  void set_dsr(int64_t at, bool asserted);

  void configure(int64_t now, const LineSettings& settings) override;
  void set_modem(int64_t now, bool dtr, bool rts) override;
  bool cts(int64_t now) override { return level(cts_changes_, now); }
  bool dsr(int64_t now) override { return level(dsr_changes_, now); }
  bool receive(int64_t now, uint8_t* byte, uint8_t* errors) override;
  void send(int64_t now, uint8_t byte) override;
  int64_t receive_ready_at(int64_t now) const override;
  int64_t next_event(int64_t now) const override;

  // A long run streams its events instead of keeping them: with a sink set,
  // every event goes to it and events() stays empty.
  void set_event_sink(std::function<void(const Event&)> sink) { sink_ = std::move(sink); }
  const std::vector<Event>& events() const { return events_; }
  std::string sent() const;
  std::string trace_text() const;
  // One event as a trace line, without its line end.
  static std::string format_event(const Event& event);
  // The outputs as they stand, and the bytes delivered but not yet taken.
  bool dtr() const { return dtr_; }
  bool rts() const { return rts_; }
  const LineSettings& settings() const { return settings_; }
  size_t pending() const { return incoming_.size(); }

  // "1200 8N1"
  static std::string settings_text(const LineSettings& settings);

 private:
  struct Incoming {
    int64_t at;
    uint8_t byte, errors;
  };
  struct Change {
    int64_t at;
    bool on;
  };
  static bool level(const std::vector<Change>& changes, int64_t now);
  void record(Event event);
  static void schedule(std::vector<Change>* changes, int64_t at, bool on);

  std::deque<Incoming> incoming_;  // in time order
  std::vector<Change> cts_changes_, dsr_changes_;  // in time order
  std::vector<Event> events_;
  std::function<void(const Event&)> sink_;
  bool dtr_ = false, rts_ = false;
  bool configured_ = false;
  LineSettings settings_;
};

}  // namespace host
