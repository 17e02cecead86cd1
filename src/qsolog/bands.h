// The amateur bands by their ADIF names and edges, with what Cabrillo
// writes for each, and the operator's frequency in kHz.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qsolog {

struct Band {
  const char* adif;               // "20m"
  int64_t lower_hz, upper_hz;     // edges, both in the band
  const char* cabrillo_freq;      // the QSO line's designator; nullptr: the frequency in kHz
  const char* cabrillo_category;  // CATEGORY-BAND; nullptr: not a contest band
};

// The band a frequency is in; nullptr outside every band.
const Band* band_of(int64_t hz);

// "14080", "14080.5", "7040.125": kHz with up to three decimals.
std::optional<int64_t> parse_khz(std::string_view text);

// MHz as ADIF's FREQ writes it: "14.080", "14.0805".
std::string mhz_text(int64_t hz);

}  // namespace qsolog
