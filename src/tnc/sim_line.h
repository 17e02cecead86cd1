// The built-in TNC simulator as the terminal's line: the program's USART
// talks to a tnc::Simulator on the machine's own clock, real or virtual.
//
// - send() and receive() are the simulator's from_terminal() and
//   to_terminal(); CTS is the simulator's; DSR is always asserted.
// - configure() sets the simulator's byte time from the speed and framing
//   (bits a byte: start, data, parity, stop); a speed other than the TNC's
//   1200 bit/s is not modelled as garbage, only recorded.
// - set_modem() is recorded; the simulated TNC ignores DTR and RTS.
// - pump() works the simulator out to the time of the wait; the queries
//   then read its state without changing it.
#pragma once
#include "platform/host/line.h"
#include "tnc/simulator.h"

namespace tnc {

class SimLine final : public host::Line {
 public:
  explicit SimLine(const Config& config = {}) : simulator_(config) {}

  void configure(int64_t now, const host::LineSettings& settings) override;
  void set_modem(int64_t now, bool dtr, bool rts) override;
  bool cts(int64_t now) override { return simulator_.cts(now); }
  bool dsr(int64_t) override { return true; }
  bool receive(int64_t now, uint8_t* byte, uint8_t* errors) override;
  void send(int64_t now, uint8_t byte) override { simulator_.from_terminal(now, byte); }
  void pump(int64_t now) override { simulator_.advance(now); }
  int64_t receive_ready_at(int64_t now) const override;
  int64_t next_event(int64_t now) const override;

  Simulator& simulator() { return simulator_; }
  const host::LineSettings& settings() const { return settings_; }
  bool dtr() const { return dtr_; }
  bool rts() const { return rts_; }

 private:
  Simulator simulator_;
  host::LineSettings settings_;
  bool dtr_ = false, rts_ = false;
};

}  // namespace tnc
