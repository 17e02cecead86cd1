/*
 * Looks up amateur bands by frequency and converts frequencies between text and whole hertz. The
 * integer form lets parse_khz, band_of and mhz_text pass values along without rounding. band_of
 * returns a pointer into a constant table, so callers do not free it and may compare two results
 * by address.
 */
#include "qsolog/bands.h"

#include <cstdio>

namespace qsolog {

namespace {

// 64-bit factors keep the table's products in range: 7500000 * kMhz is 7.5e12, far past a 32-bit
// int.
constexpr int64_t kKhz = 1000;
constexpr int64_t kMhz = 1000 * kKhz;

// Ranges run upward without overlap, as band_of takes the first that matches; 5m starts 1 Hz above
// 54 MHz because that edge belongs to 6m.
const Band kBands[] = {
    {"2190m", 135700, 137800, nullptr, nullptr},
    {"630m", 472 * kKhz, 479 * kKhz, nullptr, nullptr},
    {"560m", 501 * kKhz, 504 * kKhz, nullptr, nullptr},
    {"160m", 1800 * kKhz, 2000 * kKhz, nullptr, "160M"},
    {"80m", 3500 * kKhz, 4000 * kKhz, nullptr, "80M"},
    {"60m", 5060 * kKhz, 5450 * kKhz, nullptr, nullptr},
    {"40m", 7000 * kKhz, 7300 * kKhz, nullptr, "40M"},
    {"30m", 10100 * kKhz, 10150 * kKhz, nullptr, nullptr},
    {"20m", 14000 * kKhz, 14350 * kKhz, nullptr, "20M"},
    {"17m", 18068 * kKhz, 18168 * kKhz, nullptr, nullptr},
    {"15m", 21000 * kKhz, 21450 * kKhz, nullptr, "15M"},
    {"12m", 24890 * kKhz, 24990 * kKhz, nullptr, nullptr},
    {"10m", 28000 * kKhz, 29700 * kKhz, nullptr, "10M"},
    {"8m", 40 * kMhz, 45 * kMhz, nullptr, nullptr},
    {"6m", 50 * kMhz, 54 * kMhz, "50", "6M"},
    {"5m", 54 * kMhz + 1, 69900 * kKhz, nullptr, nullptr},
    {"4m", 70 * kMhz, 71 * kMhz, "70", "4M"},
    {"2m", 144 * kMhz, 148 * kMhz, "144", "2M"},
    {"1.25m", 222 * kMhz, 225 * kMhz, "222", "222"},
    {"70cm", 420 * kMhz, 450 * kMhz, "432", "432"},
    {"33cm", 902 * kMhz, 928 * kMhz, "902", "902"},
    {"23cm", 1240 * kMhz, 1300 * kMhz, "1.2G", "1.2G"},
    {"13cm", 2300 * kMhz, 2450 * kMhz, "2.3G", "2.3G"},
    {"9cm", 3300 * kMhz, 3500 * kMhz, "3.4G", "3.4G"},
    {"6cm", 5650 * kMhz, 5925 * kMhz, "5.7G", "5.7G"},
    {"3cm", 10000 * kMhz, 10500 * kMhz, "10G", "10G"},
    {"1.25cm", 24000 * kMhz, 24250 * kMhz, "24G", "24G"},
    {"6mm", 47000 * kMhz, 47200 * kMhz, "47G", "47G"},
    {"4mm", 75500 * kMhz, 81000 * kMhz, "75G", "75G"},
    {"2.5mm", 119980 * kMhz, 123000 * kMhz, "122G", "122G"},
    {"2mm", 134000 * kMhz, 149000 * kMhz, "134G", "134G"},
    {"1mm", 241000 * kMhz, 250000 * kMhz, "241G", "241G"},
    {"submm", 300000 * kMhz, 7500000 * kMhz, nullptr, nullptr},
};

}  // namespace

const Band* band_of(int64_t hz) {
  for (const Band& band : kBands)
    if (hz >= band.lower_hz && hz <= band.upper_hz) return &band;
  return nullptr;
}

std::optional<int64_t> parse_khz(std::string_view text) {
  int64_t hz = 0;
  size_t at = 0;
  size_t whole = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++whole) {
    // Ten digits, leading zeros included, keep the value in hertz below 1e13, so neither this step
    // nor the scaling can overflow.
    if (whole == 10) return {};  // beyond any band
    hz = hz * 10 + (text[at] - '0');
  }
  if (whole == 0) return {};
  hz *= kKhz;
  if (at < text.size()) {
    // Refuses "14080." and a fourth decimal, which would be finer than 1 Hz.
    if (text[at] != '.' || at + 1 == text.size() || text.size() - at - 1 > 3) return {};
    // For "14080.5" hz is 14080000 here, and the digit 5 adds 500.
    int64_t scale = 100;
    for (++at; at < text.size(); ++at, scale /= 10) {
      if (text[at] < '0' || text[at] > '9') return {};
      hz += (text[at] - '0') * scale;
    }
  }
  return hz;
}

std::string mhz_text(int64_t hz) {
  char text[40];
  std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(hz / kMhz),
                static_cast<long long>(hz % kMhz));
  // 14080500 gives "14.080500", cut to "14.0805"; 14080000 stops at "14.080".
  std::string s = text;
  // At least the kHz digits, and no trailing zeros below them.
  while (s.size() > s.find('.') + 4 && s.back() == '0') s.pop_back();
  return s;
}

}  // namespace qsolog
