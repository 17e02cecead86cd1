// Auto-tune and AFC: finds the signal's two tones near the expected ones
// and follows them.
//
// The baseband is cut into blocks overlapping by half; each block's
// windowed power spectrum is averaged into a running spectrum.  For every
// offset the power near mark + offset and near space + offset is summed.
//
// Acquisition (while the demodulator copies nothing): a candidate is an
// offset within the range where that sum peaks, stands well above what
// noise alone puts in the same bins (the median bin times their count),
// and both tones carry power (a station at our shift keys both; one tone of
// a neighbour, or a carrier, lights only one).  The candidate nearest the
// expected tones is taken, not the strongest: the station the operator
// tuned to, not its louder neighbour.  Tracking (while the demodulator
// copies): the offset follows slowly within a narrow window around where
// it is, so that it never jumps to another station, to the peak of the
// power close to the tones (interpolated between bins): a strong neighbour's
// skirt, which tilts the power beside a tone, pulls that peak least.
#pragma once
#include <complex>
#include <vector>

#include "modem/fft.h"

namespace modem {

class Tuner {
 public:
  // Tones as baseband frequencies; range_hz: how far either way to look.
  Tuner(double rate, double mark_hz, double space_hz, double baud, double range_hz);

  // One baseband sample; tracking: whether the demodulator copies the
  // signal now.  True when a block is done and offset() may have moved.
  bool push(std::complex<double> z, bool tracking);

  // The offset of the tones from the expected ones now.
  double offset() const { return offset_; }
  // Whether a signal stood out in the last block.
  bool found() const { return found_; }

 private:
  void update(bool tracking);
  // The power within half bins of hz.
  double power_near(double hz, int half) const;
  double rate_, mark_, space_, range_, window_hz_, bin_hz_;
  // Bin b of the spectrum, negative frequencies wrapped round (the size
  // is a power of two).
  size_t bin(long b) const { return static_cast<size_t>(b) & (spectrum_.size() - 1); }
  int half_;        // bins either side of a tone
  int peak_half_;   // the same, for finding a tracked tone's peak
  int track_bins_;  // the tracking window either side
  std::vector<std::complex<double>> block_, work_;
  Fft fft_;
  std::vector<double> window_, spectrum_, sorted_, pairs_;
  size_t fill_ = 0;
  int blocks_ = 0;
  double offset_ = 0;
  bool found_ = false, tuned_ = false;
};

}  // namespace modem
