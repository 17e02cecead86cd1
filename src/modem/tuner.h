// Auto-tune and AFC: finds the signal's two tones near the expected ones
// and follows them.
//
// The baseband is cut into blocks overlapping by half; each block's
// windowed power spectrum is averaged into a running spectrum.  For every offset within the range the
// power near mark + offset and space + offset is summed; the best offset is
// taken as the signal's when that power stands well above what noise alone
// puts in the same bins (the median bin times their count).
#pragma once
#include <complex>
#include <vector>

namespace modem {

class Tuner {
 public:
  // Tones as baseband frequencies; range_hz: how far either way to look.
  Tuner(double rate, double mark_hz, double space_hz, double baud, double range_hz);

  // One baseband sample; true when a block is done and offset() may move.
  bool push(std::complex<double> z);

  // The offset of the tones from the expected ones now.
  double offset() const { return offset_; }
  // Whether a signal stood out in the last block.
  bool found() const { return found_; }

 private:
  void update();
  double rate_, mark_, space_, range_, window_hz_;
  std::vector<std::complex<double>> block_, work_;
  std::vector<double> window_, spectrum_, sorted_;
  size_t fill_ = 0;
  int blocks_ = 0;
  double offset_ = 0;
  bool found_ = false, tuned_ = false;
};

}  // namespace modem
