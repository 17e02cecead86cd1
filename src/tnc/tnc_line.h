// A TNC built into the terminal's line: the program's USART talks to a
// tnc::FrontEnd on the machine's own clock, real or virtual.  SimLine is
// the one on the simulated band.
//
// - send() and receive() are the TNC's from_terminal() and to_terminal();
//   CTS is the TNC's; DSR is always asserted.
// - configure() sets the TNC's byte time from the speed and framing (bits a
//   byte: start, data, parity, stop); a speed other than the TNC's 1200
//   bit/s is not modelled as garbage, only recorded.
// - set_modem() is recorded; the TNC ignores DTR and RTS.
// - pump() works the TNC out to the time of the wait; the queries then read
//   its state without changing it.  The air's descriptor, if it has one, is
//   the line's, and its fault the line's.
#pragma once
#include <memory>

#include "platform/host/line.h"
#include "tnc/contest.h"
#include "tnc/front_end.h"

namespace tnc {

class TncLine : public host::Line {
 public:
  explicit TncLine(std::unique_ptr<FrontEnd> tnc) : tnc_(std::move(tnc)) {}

  void configure(int64_t now, const host::LineSettings& settings) override;
  void set_modem(int64_t now, bool dtr, bool rts) override;
  bool cts(int64_t now) override { return tnc_->cts(now); }
  bool dsr(int64_t) override { return true; }
  bool receive(int64_t now, uint8_t* byte, uint8_t* errors) override;
  void send(int64_t now, uint8_t byte) override { tnc_->from_terminal(now, byte); }
  void pump(int64_t now) override { tnc_->advance(now); }
  int wait_fd() const override { return tnc_->air().wait_fd(); }
  int64_t receive_ready_at(int64_t now) const override;
  int64_t next_event(int64_t now) const override;
  std::string fault() const override { return tnc_->air().fault(); }

  FrontEnd& tnc() { return *tnc_; }
  const host::LineSettings& settings() const { return settings_; }
  bool dtr() const { return dtr_; }
  bool rts() const { return rts_; }

 private:
  std::unique_ptr<FrontEnd> tnc_;
  host::LineSettings settings_;
  bool dtr_ = false, rts_ = false;
};

class SimLine : public TncLine {
 public:
  explicit SimLine(const Config& config = {});
  // The band `options` name (simulator.h).
  SimLine(const Config& config, const SimOptions& options, Truth truth);
  FrontEnd& simulator() { return tnc(); }
};

}  // namespace tnc
