#include "modem/waterfall.h"

#include <algorithm>
#include <cmath>

namespace modem {

namespace {

// The span shown above the floor: a signal 40 dB over the noise is white.
constexpr double kSpanDb = 40;
// The floor is the level that this share of all values lies under, but
// never more than kDepthDb under the loudest: a clean recording has bins
// of nothing at all.
constexpr double kFloorShare = 0.3;
constexpr double kDepthDb = 60;

double floor_of(const std::vector<std::vector<float>>& frames) {
  std::vector<float> all;
  for (const auto& frame : frames) all.insert(all.end(), frame.begin(), frame.end());
  if (all.empty()) return 0;
  auto at = all.begin() + static_cast<std::ptrdiff_t>(kFloorShare * static_cast<double>(all.size() - 1));
  std::nth_element(all.begin(), at, all.end());
  const float loudest = *std::max_element(at, all.end());
  return std::max<double>(*at, loudest - kDepthDb);
}

}  // namespace

picture::Rgb heat(double value) {
  struct Stop {
    double at;
    double r, g, b;
  };
  static constexpr Stop kStops[] = {
      {0.0, 0, 0, 0}, {0.3, 0, 0, 160}, {0.55, 170, 0, 170}, {0.8, 255, 220, 0}, {1.0, 255, 255, 255}};
  value = std::clamp(value, 0.0, 1.0);
  size_t i = 1;
  while (i + 1 < std::size(kStops) && value > kStops[i].at) ++i;
  const Stop& a = kStops[i - 1];
  const Stop& b = kStops[i];
  const double t = (value - a.at) / (b.at - a.at);
  auto mix = [t](double x, double y) { return static_cast<uint8_t>(std::lround(x + (y - x) * t)); };
  return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

picture::Image paint_waterfall(const std::vector<std::vector<float>>& frames, double low_hz, double bin_hz,
                               const std::vector<WaterfallMark>& marks) {
  const int width = frames.empty() ? 1 : static_cast<int>(std::max<size_t>(1, frames.front().size()));
  picture::Image image(width, kWaterfallScaleRows + static_cast<int>(frames.size()));
  auto column_of = [&](double hz) { return static_cast<int>(std::lround((hz - low_hz) / bin_hz)); };
  // The scale: a grey strip, a tick every 100 Hz, a long one every 500.
  for (int y = 0; y < kWaterfallScaleRows; ++y)
    for (int x = 0; x < width; ++x) image.at(x, y) = {48, 48, 48};
  for (double hz = std::ceil(low_hz / 100) * 100; column_of(hz) < width; hz += 100) {
    const int rows = std::lround(hz) % 500 == 0 ? kWaterfallScaleRows : kWaterfallScaleRows / 2;
    for (int y = kWaterfallScaleRows - rows; y < kWaterfallScaleRows; ++y) image.at(column_of(hz), y) = {230, 230, 230};
  }
  const double floor = floor_of(frames);
  for (size_t row = 0; row < frames.size(); ++row)
    for (int x = 0; x < width && x < static_cast<int>(frames[row].size()); ++x)
      image.at(x, kWaterfallScaleRows + static_cast<int>(row)) = heat((frames[row][x] - floor) / kSpanDb);
  // Marks dotted, so that the signal under them still shows.
  for (const WaterfallMark& mark : marks) {
    const int x = column_of(mark.hz);
    if (x < 0 || x >= width) continue;
    for (int y = 0; y < kWaterfallScaleRows; ++y) image.at(x, y) = mark.colour;
    for (size_t row = mark.first_frame; row <= mark.last_frame && row < frames.size(); row += 2)
      image.at(x, kWaterfallScaleRows + static_cast<int>(row)) = mark.colour;
  }
  return image;
}

}  // namespace modem
