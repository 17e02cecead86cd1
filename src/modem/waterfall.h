// A waterfall picture of spectrum frames: frequency across (one pixel a
// bin), time down (one row a frame), the noise floor dark and signals
// bright, under a scale strip with a tick every 100 Hz.  Marks draw a
// tone's line over the frames in which it was heard.
#pragma once
#include <cstddef>
#include <vector>

#include "picture/png.h"

namespace modem {

struct WaterfallMark {
  double hz;
  size_t first_frame, last_frame;  // inclusive
  picture::Rgb colour;
};

// The rows of the scale strip above the frames.
constexpr int kWaterfallScaleRows = 12;

// FRAMES all hold the same number of values, the first at low_hz.
picture::Image paint_waterfall(const std::vector<std::vector<float>>& frames, double low_hz, double bin_hz,
                               const std::vector<WaterfallMark>& marks);

// A value as a colour of the heat scale: 0 black, through blue, magenta
// and yellow, to 1 white.
picture::Rgb heat(double value);

}  // namespace modem
