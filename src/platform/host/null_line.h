// The null line: a TNC that is always ready and never says anything.  CTS
// and DSR are asserted, nothing is ever received, what is sent is dropped.
#pragma once
#include "platform/host/line.h"

namespace host {

class NullLine final : public Line {
 public:
  void configure(int64_t now, const LineSettings& settings) override;
  void set_modem(int64_t now, bool dtr, bool rts) override;
  bool cts(int64_t now) override;
  bool dsr(int64_t now) override;
  bool receive(int64_t now, uint8_t* byte, uint8_t* errors) override;
  void send(int64_t now, uint8_t byte) override;
  int64_t receive_ready_at(int64_t) const override { return kNever; }
};

}  // namespace host
