// The modem's figures: character error rate against S/N for TEKBEN's
// demodulator and minimodem on the same WAV files, the offset and baud
// error case, selective fading with and without ATC, the squelch on noise
// and the CPU per second of audio.  Fixed seeds: the same figures each run.
//
//   modem_cer [--quick] [--chars N] [--dir DIR] [--minimodem PATH]
//             [--fldigi [--fldigi-jobs N] [--fldigi-afc on|off]]
//   modem_cer --point SNR [--offset HZ] [--baud-error PCT] [--fading]
//             [--no-atc] [--squelch Q] [--filter nyquist] [--chars N] [--fldigi]
//   modem_cer --band [--chars N]
//
// --fldigi: fldigi copies the files beside minimodem, through
// bench/fldigi_rx.py (headless, in real time, --fldigi-jobs at once, its
// AFC on unless --fldigi-afc off).
//
// --band: the same curve twice, through the files above and through the
// simulator's audio band (a station of the band keyed by the modulator,
// its noise, the TNC's demodulator), and where each crosses CER 1 % and
// 10 %.
//
// Prints a Markdown table.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modem/channel.h"
#include "modem/demodulator.h"
#include "modem/modulator.h"
#include "modem/multi_decoder.h"
#include "tnc/audio_band_air.h"
#include "tnc/band_watch.h"
#include "tnc/modem_air.h"
#include "wav/wav.h"

namespace {

constexpr double kRate = 8000;

// Another signal beside the wanted one: a station keying other text from
// lead_s after the wanted one starts, or a carrier throughout.
struct Other {
  double mark_hz;
  double level_db;
  bool carrier = false;
  double lead_s = 1;
};

struct Point {
  double snr_db = 100;
  double offset_hz = 0;
  double baud_error_pct = 0;
  bool fading = false;
  bool atc = true;
  double squelch = modem::Settings{}.squelch;
  modem::BitFilter filter = modem::BitFilter::matched;
  uint64_t seed = 1;
  std::vector<Other> others;
  bool afc = true;
};

// fldigi's copies of the run's files, by their audio.  It decodes only as
// fast as the audio plays, so every file of the run is played to it, many
// at a time, before the tables are printed.
struct Fldigi {
  std::map<size_t, std::string> copies;
  std::string version;
};

struct Options {
  size_t chars = 3000;
  std::string dir = "/tmp";
  std::string minimodem = "minimodem";
  bool quick = false;
  bool fldigi = false;  // asked for
  int fldigi_jobs = 12;
  bool fldigi_afc = true;
  const Fldigi* copied = nullptr;  // what fldigi copied, once it has run
  std::string fldigi_note;         // how fldigi ran, or why not
};

// Words as a contest or a rag-chew puts them on the air: letters, figures,
// calls that mix both.
std::string make_text(size_t chars, uint64_t seed) {
  std::mt19937_64 random(seed);
  const char* letters = "ETAOINSHRDLCUMWFGYPBVKJXQZ";
  const char* figures = "0123456789";
  std::string text;
  while (text.size() < chars) {
    if (!text.empty()) text += ' ';
    const unsigned kind = random() % 10;
    const int length = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < length; ++i) {
      const bool figure = kind < 2 || (kind == 2 && i == 2);
      text += figure ? figures[random() % 10] : letters[std::min<unsigned>(random() % 40, random() % 26)];
    }
  }
  text.resize(chars);
  if (text.back() == ' ') text.back() = 'E';
  return text;
}

// Scaled to an RMS of 0.1, so that a 16-bit file neither clips the noise
// nor buries a quiet signal.
std::vector<float> fit(std::vector<float> audio) {
  double power = 0;
  for (float v : audio) power += static_cast<double>(v) * v;
  const double gain = 0.1 / std::sqrt(power / static_cast<double>(audio.size()) + 1e-30);
  for (float& v : audio) v = static_cast<float>(v * gain);
  return audio;
}

// One transmission of text at the settings, after lead_s of quiet.
std::vector<float> keyed(const std::string& text, const modem::Settings& s, double lead_s) {
  modem::Modulator modulator(s);
  std::vector<float> audio(static_cast<size_t>(kRate * lead_s), 0.0f);
  modulator.send(text);
  modulator.end();
  std::vector<float> block(4096);
  while (!modulator.idle()) {
    modulator.render(block.data(), block.size());
    audio.insert(audio.end(), block.begin(), block.end());
  }
  return audio;
}

std::vector<float> transmit(const std::string& text, const Point& p) {
  modem::Settings s;
  s.sample_rate = kRate;
  s.baud *= 1 + p.baud_error_pct / 100;
  // A second of quiet either side: the receiver hears noise first.
  std::vector<float> audio = keyed(text, s, 1.0);
  audio.insert(audio.end(), static_cast<size_t>(kRate), 0.0f);
  modem::Channel c;
  c.snr_db = p.snr_db;
  c.offset_hz = p.offset_hz;
  c.fading = p.fading;
  c.seed = p.seed;
  for (size_t i = 0; i < p.others.size(); ++i) {
    const Other& other = p.others[i];
    modem::Settings o;
    o.mark_hz = other.mark_hz;
    c.beside.push_back({other.carrier ? modem::carrier(audio.size(), other.mark_hz, kRate)
                                      : keyed(make_text(text.size() + 200, p.seed + 1000 + i), o, 1 + other.lead_s),
                        other.level_db});
  }
  return fit(modem::pass(audio, kRate, c));
}

// Sent text a against received text b.  Inside the signal: what b holds
// before and after a costs nothing, so that noise printed around the
// signal does not count against the characters of the signal itself.
size_t edit_distance(const std::string& a, const std::string& b, bool inside = false) {
  std::vector<size_t> row(b.size() + 1), next(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = inside ? 0 : j;
  for (size_t i = 1; i <= a.size(); ++i) {
    next[0] = i;
    for (size_t j = 1; j <= b.size(); ++j)
      next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] != b[j - 1])});
    std::swap(row, next);
  }
  return inside ? *std::min_element(row.begin(), row.end()) : row[b.size()];
}

// The audio at another rate; linear interpolation is enough for timing the work.
wav::Sound at_rate(const std::vector<float>& audio, double rate) {
  if (rate == kRate) return {kRate, audio};
  std::vector<float> up(static_cast<size_t>(audio.size() * rate / kRate));
  for (size_t i = 0; i < up.size(); ++i) {
    const double t = static_cast<double>(i) * kRate / rate;
    const size_t j = std::min(static_cast<size_t>(t), audio.size() - 2);
    up[i] = static_cast<float>(audio[j] + (audio[j + 1] - audio[j]) * (t - static_cast<double>(j)));
  }
  return {rate, up};
}

double cpu_seconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

std::string decode_ours(const wav::Sound& sound, const Point& p, double* cpu = nullptr) {
  modem::Settings s;
  s.sample_rate = sound.rate;
  s.atc = p.atc;
  s.squelch = p.squelch;
  s.filter = p.filter;
  s.afc = p.afc;
  const double before = cpu_seconds();
  modem::Demodulator demodulator(s);
  std::vector<modem::Character> out;
  demodulator.feed(sound.samples.data(), sound.samples.size(), &out);
  if (cpu) *cpu = cpu_seconds() - before;
  std::string text;
  for (const auto& c : out) text += c.ch;
  return text;
}

std::string read_all(FILE* f) {
  std::string text;
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, got);
  return text;
}

std::string decode_minimodem(const Options& o, const std::string& path) {
  const std::string command = o.minimodem + " --rx -q -M 2125 -S 2295 -f " + path + " rtty 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string text = read_all(pipe);
  pclose(pipe);
  return text;
}

// Line ends and blanks at the ends are the decoders' own, not errors.
std::string tidy(std::string text) {
  std::string out;
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  const size_t first = out.find_first_not_of(' '), last = out.find_last_not_of(' ');
  return first == std::string::npos ? std::string() : out.substr(first, last - first + 1);
}

double cer(const std::string& sent, const std::string& got, bool inside = false) {
  return 100.0 * static_cast<double>(edit_distance(sent, tidy(got), inside)) / static_cast<double>(sent.size());
}

struct Result {
  double ours, theirs;
  double fldigi = -1;  // NAN: fldigi copied nothing of this file
};

size_t audio_key(const std::vector<float>& audio) {
  return std::hash<std::string_view>{}(
      {reinterpret_cast<const char*>(audio.data()), audio.size() * sizeof(float)});
}

void write_wav(const std::string& path, const wav::Sound& sound) {
  if (const std::string error = wav::write(path, sound); !error.empty()) {
    std::fprintf(stderr, "modem_cer: %s\n", error.c_str());
    std::exit(1);
  }
}

// inside: the CER of the characters of the signal alone (see edit_distance).
// fldigi's copy goes with minimodem's, when fldigi has run.
Result measure(const Options& o, const Point& p, bool with_minimodem, bool inside = false) {
  const std::string text = make_text(o.chars, p.seed);
  wav::Sound sound{kRate, transmit(text, p)};
  const std::string path = o.dir + "/modem_cer_" + std::to_string(getpid()) + ".wav";
  write_wav(path, sound);
  wav::Sound back;
  wav::read(path, &back);  // the decoders hear the same 16-bit file
  Result r{cer(text, decode_ours(back, p), inside), -1};
  if (with_minimodem) r.theirs = cer(text, decode_minimodem(o, path));
  if (with_minimodem && o.copied) {
    const auto copy = o.copied->copies.find(audio_key(sound.samples));
    r.fldigi = copy == o.copied->copies.end() ? NAN : cer(text, copy->second);
  }
  std::remove(path.c_str());
  return r;
}

// A cell of fldigi's column; the column is left out when fldigi has not run.
std::string fldigi_cell(const Options& o, const std::string& text = "") { return o.copied ? " " + text + " |" : ""; }
const char* fldigi_rule(const Options& o) { return o.copied ? "---|" : ""; }

std::string percent(double cer) {
  if (std::isnan(cer)) return "not copied";
  char cell[32];
  std::snprintf(cell, sizeof cell, "%.2f %%", cer);
  return cell;
}

// The run's points, as the tables below measure them.
std::vector<Point> curve_points(const Options& o) {
  std::vector<Point> points;
  for (double snr = -11; snr <= 0.01; snr += o.quick ? 2 : 1) {
    Point p;
    p.snr_db = snr;
    p.seed = 100 + static_cast<uint64_t>(snr + 20);
    points.push_back(p);
  }
  return points;
}

Point clean_point() {
  Point p;
  p.snr_db = 30;
  return p;
}

Point off_tones(double offset_hz) {
  Point p;
  p.snr_db = -5;
  p.offset_hz = offset_hz;
  p.baud_error_pct = 0.5;
  p.seed = 7;
  return p;
}

constexpr double kFadingSnrs[] = {5, 10, 20};

Point faded(double snr_db) {
  Point p;
  p.snr_db = snr_db;
  p.fading = true;
  p.seed = 11;
  return p;
}

struct Crowd {
  const char* name;
  std::vector<Other> others;
  double target;  // CER; below 0: no worse than the others
};

const Crowd kCrowd[] = {
    {"an equal station 100 Hz above", {{2225, 0}}, 1},
    {"an equal station 100 Hz below", {{2025, 0}}, 1},
    {"a station 6 dB stronger 250 Hz above", {{2375, 6}}, 1},
    {"a station 6 dB stronger 250 Hz below", {{1875, 6}}, 1},
    {"a station 12 dB stronger 250 Hz above", {{2375, 12}}, -1},
    {"a station 12 dB stronger 250 Hz below", {{1875, 12}}, -1},
    {"equal stations 300 Hz above and below", {{2425, 0}, {1825, 0, false, 1.3}}, 1},
    {"a carrier between the tones, equal", {{2210, 0, true}}, 1},
    {"a carrier 105 Hz above space, 6 dB stronger", {{2400, 6, true}}, 1},
};

Point crowded(const Crowd& c) {
  Point p;
  p.snr_db = 10;
  p.seed = 31;
  p.others = c.others;
  return p;
}

constexpr double kAloneOffsets[] = {-100, -90, -60, 60, 90, 100};

Point alone(double offset_hz) {
  Point p;
  p.snr_db = 10;
  p.offset_hz = offset_hz;
  p.seed = 41;
  return p;
}

size_t crowd_chars(const Options& o) { return o.quick ? 300 : 1000; }

// Every file of the run that minimodem decodes, as (characters, point).
std::vector<std::pair<size_t, Point>> compared_points(const Options& o) {
  std::vector<std::pair<size_t, Point>> points;
  for (const Point& p : curve_points(o)) points.push_back({o.chars, p});
  points.push_back({o.chars, clean_point()});
  for (double hz : {50.0, 40.0}) points.push_back({o.chars, off_tones(hz)});
  for (double snr : kFadingSnrs) points.push_back({o.chars, faded(snr)});
  for (const Crowd& c : kCrowd) points.push_back({crowd_chars(o), crowded(c)});
  for (double hz : kAloneOffsets) points.push_back({crowd_chars(o), alone(hz)});
  return points;
}

// The points' files played to fldigi by bench/fldigi_rx.py, all of them in
// one go; what it copied, or why it did not run.
std::string run_fldigi(const Options& o, const std::vector<std::pair<size_t, Point>>& points, Fldigi* out) {
  std::string command = "python3 " BENCH_DIR "/fldigi_rx.py --save --jobs " + std::to_string(o.fldigi_jobs) +
                        (o.fldigi_afc ? " --afc on" : " --afc off");
  std::vector<std::string> paths;
  std::vector<size_t> keys;
  double seconds = 0;
  for (const auto& [chars, p] : points) {
    const wav::Sound sound{kRate, transmit(make_text(chars, p.seed), p)};
    paths.push_back(o.dir + "/modem_cer_fldigi_" + std::to_string(getpid()) + "_" + std::to_string(paths.size()) +
                    ".wav");
    keys.push_back(audio_key(sound.samples));
    write_wav(paths.back(), sound);
    seconds += static_cast<double>(sound.samples.size()) / kRate;
    command += " " + paths.back();
  }
  std::fprintf(stderr, "modem_cer: fldigi copies %zu files in real time, %d at a time (%.1f minutes of audio)\n",
               paths.size(), o.fldigi_jobs, seconds / 60);
  const int status = std::system((command + " >/dev/null").c_str());
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string copy = paths[i] + ".fldigi.txt";
    if (FILE* f = std::fopen(copy.c_str(), "rb")) {
      out->copies[keys[i]] = read_all(f);
      std::fclose(f);
    }
    std::remove(copy.c_str());
    std::remove(paths[i].c_str());
  }
  if (FILE* pipe = popen("fldigi --version 2>/dev/null", "r")) {
    char line[128] = {};
    if (std::fgets(line, sizeof line, pipe)) out->version = tidy(line);
    pclose(pipe);
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 3) return "fldigi, Xvfb or PulseAudio is missing (bench/fldigi_rx.py names what)";
  if (out->copies.empty()) return "bench/fldigi_rx.py failed (exit " + std::to_string(code) + ")";
  return "";
}

// The S/N at which a curve crosses the CER given, interpolated on log CER.
double crossing(const std::vector<double>& snrs, const std::vector<double>& cers, double target) {
  for (size_t i = 0; i + 1 < snrs.size(); ++i) {
    const double a = cers[i], b = cers[i + 1];
    if (a >= target && b < target) {
      const double la = std::log(std::max(a, 1e-3)), lb = std::log(std::max(b, 1e-3));
      return snrs[i] + (snrs[i + 1] - snrs[i]) * (la - std::log(target)) / (la - lb);
    }
  }
  return NAN;
}

const char* yes(bool met) { return met ? "yes" : "**no**"; }

void full_run(const Options& o) {
  char host[256] = "?";
  gethostname(host, sizeof host);
  char day[32];
  const time_t now = time(nullptr);
  std::strftime(day, sizeof day, "%Y-%m-%d", std::gmtime(&now));
  std::printf("Measured %s on %s: %zu characters a point, 8000 Hz 16-bit files, fixed seeds.\n%s\n\n", day, host,
              o.chars, o.fldigi_note.c_str());
  std::printf("| S/N (dB, 2.5 kHz) | TEKBEN CER | minimodem CER |%s\n|---|---|---|%s\n",
              fldigi_cell(o, "fldigi CER").c_str(), fldigi_rule(o));
  std::vector<double> snrs, ours, theirs, fldigis;
  for (const Point& p : curve_points(o)) {
    const Result r = measure(o, p, true);
    snrs.push_back(p.snr_db);
    ours.push_back(r.ours);
    theirs.push_back(r.theirs);
    fldigis.push_back(r.fldigi);
    std::printf("| %.1f | %.2f %% | %.2f %% |%s\n", p.snr_db, r.ours, r.theirs,
                fldigi_cell(o, percent(r.fldigi)).c_str());
    std::fflush(stdout);
  }
  const Result c = measure(o, clean_point(), true);
  std::printf("| 30 | %.2f %% | %.2f %% |%s\n\n", c.ours, c.theirs, fldigi_cell(o, percent(c.fldigi)).c_str());

  const double ours1 = crossing(snrs, ours, 1), theirs1 = crossing(snrs, theirs, 1);
  const double ours10 = crossing(snrs, ours, 10), theirs10 = crossing(snrs, theirs, 10);
  auto decibels = [](double db) {
    char cell[32];
    std::snprintf(cell, sizeof cell, "%.1f dB", db);
    return std::string(cell);
  };
  const std::string blank = fldigi_cell(o);
  std::printf("| measure | TEKBEN | minimodem |%s target | met |\n|---|---|---|%s---|---|\n",
              fldigi_cell(o, "fldigi").c_str(), fldigi_rule(o));
  std::printf("| S/N at CER 1 %% | %.1f dB | %.1f dB |%s <= -6.0 dB and 1 dB better | %s |\n", ours1, theirs1,
              fldigi_cell(o, decibels(crossing(snrs, fldigis, 1))).c_str(),
              yes(ours1 <= -6.0 && ours1 <= theirs1 - 1));
  std::printf("| S/N at CER 10 %% | %.1f dB | %.1f dB |%s <= -8.4 dB and 1 dB better | %s |\n", ours10, theirs10,
              fldigi_cell(o, decibels(crossing(snrs, fldigis, 10))).c_str(),
              yes(ours10 <= -8.4 && ours10 <= theirs10 - 1));
  bool clean_zero = c.ours == 0;
  for (size_t i = 0; i < snrs.size(); ++i)
    if (snrs[i] >= 0) clean_zero = clean_zero && ours[i] == 0;
  std::printf("| CER at 0 dB and 30 dB | %s | |%s 0 | %s |\n", clean_zero ? "0" : "not 0", blank.c_str(),
              yes(clean_zero));

  const Result ro = measure(o, off_tones(50), true);
  std::printf("| 50 Hz off, 0.5 %% baud error, -5 dB | %.2f %% | %.2f %% |%s <= 1 %% | %s |\n", ro.ours, ro.theirs,
              fldigi_cell(o, percent(ro.fldigi)).c_str(), yes(ro.ours <= 1));
  const Result r40 = measure(o, off_tones(40), true);
  std::printf("| 40 Hz off, 0.5 %% baud error, -5 dB | %.2f %% | %.2f %% |%s <= 0.5 %% | %s |\n", r40.ours,
              r40.theirs, fldigi_cell(o, percent(r40.fldigi)).c_str(), yes(r40.ours <= 0.5));

  for (double snr : kFadingSnrs) {
    Point f = faded(snr);
    const Result with = measure(o, f, true);
    f.atc = false;
    const Result without = measure(o, f, false);
    if (snr == 5.0)
      std::printf("| fading (2 paths, 2 ms, 1 Hz), +5 dB | %.2f %% (no ATC %.2f %%) | %.2f %% |%s <= 1.5 %% | %s |\n",
                  with.ours, without.ours, with.theirs, fldigi_cell(o, percent(with.fldigi)).c_str(),
                  yes(with.ours <= 1.5));
    else
      std::printf("| fading, %+.0f dB: ATC / no ATC | %.2f %% / %.2f %% | %.2f %% |%s ATC no worse | %s |\n", snr,
                  with.ours, without.ours, with.theirs, fldigi_cell(o, percent(with.fldigi)).c_str(),
                  yes(with.ours <= without.ours));
  }

  // Ten minutes of noise alone; the squelch's cost as the shift of the
  // CER 1 % point against no squelch, on the same files.
  {
    const double seconds = o.quick ? 60 : 600;
    wav::Sound hiss{kRate, fit(modem::noise(static_cast<size_t>(seconds * kRate), kRate, 0.125, -6, 99))};
    const std::string path = o.dir + "/modem_cer_noise_" + std::to_string(getpid()) + ".wav";
    wav::write(path, hiss);
    wav::Sound back;
    wav::read(path, &back);
    Point p;
    const size_t ours_n = decode_ours(back, p).size();
    const size_t theirs_n = decode_minimodem(o, path).size();
    std::remove(path.c_str());
    std::vector<double> open, shut;
    for (Point q : curve_points(o)) {
      shut.push_back(measure(o, q, false, true).ours);
      q.squelch = 0;
      open.push_back(measure(o, q, false, true).ours);
    }
    const double open1 = crossing(snrs, open, 1), shut1 = crossing(snrs, shut, 1);
    std::printf("| characters from %.0f min of noise | %zu | %zu |%s <= 5 | %s |\n", seconds / 60, ours_n, theirs_n,
                blank.c_str(), yes(ours_n <= 5));
    std::printf("| squelch cost at CER 1 %% inside the signal (open %.2f dB, shut %.2f dB) | %.2f dB | |%s <= 0.3 dB | %s |\n",
                open1, shut1, shut1 - open1, blank.c_str(), yes(shut1 - open1 <= 0.3));
  }

  // The tests' golden recording, as other programs see it.
  {
    const std::string golden = MODEM_DATA_DIR "/golden.wav";
    FILE* pipe = popen(("sox --i -r " + golden + " 2>&1").c_str(), "r");
    char rate[64] = {};
    if (pipe) {
      if (!std::fgets(rate, sizeof rate, pipe)) rate[0] = 0;
      pclose(pipe);
    }
    const std::string heard = tidy(decode_minimodem(o, golden));
    const bool sox_ok = std::atoi(rate) == 8000;
    const bool same = heard == "RYRY CQ DE JA1ABC K599 001";
    std::printf("| golden WAV: sox reads it (8000 Hz) / minimodem decodes it | %s / %s | |%s yes / yes | %s |\n",
                sox_ok ? "yes" : "no", same ? "yes" : ("\"" + heard + "\"").c_str(), blank.c_str(),
                yes(sox_ok && same));
  }

  for (double rate : {8000.0, 48000.0}) {
    Point p;
    p.snr_db = -3;
    const std::string text = make_text(o.quick ? 500 : 3000, 5);
    std::vector<float> audio = transmit(text, p);
    const wav::Sound sound = at_rate(audio, rate);
    double cpu = 0;
    decode_ours(sound, p, &cpu);
    const double per_second = cpu / (static_cast<double>(sound.samples.size()) / rate);
    std::printf("| CPU per second of audio at %.0f Hz | %.5f s | |%s <= 0.005 s | %s |\n", rate, per_second,
                blank.c_str(), yes(per_second <= 0.005));
  }
}

// A program run on a file, as a child: its CPU (user and system) and its
// peak RSS.  The RSS comes from /usr/bin/time, a small process between: a
// child's own figure starts from what its parent, forked, held.
struct Cost {
  double cpu_s = -1;
  double rss_mb = -1;
};

Cost run_child(std::vector<std::string> args, bool rss = false) {
  const std::string rss_file = "/tmp/modem_cer_rss_" + std::to_string(getpid());
  if (rss) args.insert(args.begin(), {"/usr/bin/time", "-f", "%M", "-o", rss_file});
  std::fflush(stdout);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) _exit(127);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage u{};
  if (pid < 0 || wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 127) return {};
  Cost cost{u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6, -1};
  if (FILE* f = rss ? std::fopen(rss_file.c_str(), "r") : nullptr) {
    long kb = 0;
    if (std::fscanf(f, "%ld", &kb) == 1) cost.rss_mb = static_cast<double>(kb) / 1024;
    std::fclose(f);
    std::remove(rss_file.c_str());
  }
  return cost;
}

// The costs of tekben-modem decode beside minimodem on the same files: CPU
// per second of audio at 8 and 48 kHz (3000 characters at -3 dB, 3 runs
// each, paired), and the peak RSS for an hour at 48 kHz.
void costs(const Options& o) {
  std::printf("\n| cost of decoding a file | tekben-modem decode | minimodem | target | met |\n|---|---|---|---|---|\n");
  const int runs = o.quick ? 1 : 3;
  Point p;
  p.snr_db = -3;
  const std::string text = make_text(o.quick ? 500 : 3000, 5);
  const std::vector<float> audio = transmit(text, p);
  for (double rate : {8000.0, 48000.0}) {
    const wav::Sound sound = at_rate(audio, rate);
    const std::string path = o.dir + "/modem_cost_" + std::to_string(getpid()) + ".wav";
    wav::write(path, sound);
    const double seconds = static_cast<double>(sound.samples.size()) / rate;
    std::vector<double> ours, theirs;
    for (int i = 0; i < runs; ++i) {
      ours.push_back(run_child({TEKBEN_MODEM, "decode", path}).cpu_s / seconds);
      theirs.push_back(run_child({o.minimodem, "--rx", "-q", "-M", "2125", "-S", "2295", "-f", path, "rtty"}).cpu_s /
                       seconds);
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    wav::Sound back;
    wav::read(path, &back);
    const double c = cer(text, decode_ours(back, p));
    std::remove(path.c_str());
    std::printf("| CPU per second of audio at %.0f Hz, min / median of %d (CER %.2f %%) | %.5f / %.5f s | %.5f / %.5f s "
                "| <= minimodem | %s |\n",
                rate, runs, c, ours.front(), ours[ours.size() / 2], theirs.front(), theirs[theirs.size() / 2],
                yes(ours[ours.size() / 2] <= theirs[theirs.size() / 2]));
    std::fflush(stdout);
  }
  // An hour at 48 kHz: a minute of it repeated by sox.
  {
    const double minute_s = 60;
    std::vector<float> minute(audio.begin(), audio.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                audio.size(), static_cast<size_t>(minute_s * kRate))));
    const std::string one = o.dir + "/modem_minute_" + std::to_string(getpid()) + ".wav";
    const std::string hour = o.dir + "/modem_hour_" + std::to_string(getpid()) + ".wav";
    wav::write(one, {kRate, minute});
    const int repeats = o.quick ? 4 : 59;
    const std::string make = "sox " + one + " -r 48000 " + hour + " repeat " + std::to_string(repeats);
    if (std::system(make.c_str()) != 0) {
      std::printf("| peak RSS, an hour at 48 kHz | sox failed | | | |\n");
    } else {
      const Cost ours = run_child({TEKBEN_MODEM, "decode", hour}, true);
      const Cost theirs = run_child({o.minimodem, "--rx", "-q", "-M", "2125", "-S", "2295", "-f", hour, "rtty"}, true);
      std::printf("| peak RSS, %d minutes at 48 kHz | %.1f MB | %.1f MB | <= 16 MB | %s |\n", repeats + 1,
                  ours.rss_mb, theirs.rss_mb, yes(ours.rss_mb >= 0 && ours.rss_mb <= 16));
    }
    std::remove(one.c_str());
    std::remove(hour.c_str());
  }
}

// A crowded band: the wanted station at +10 dB on the expected tones and
// others beside it; the wanted station alone off the tones.  TEKBEN with
// AFC (100 Hz) and without, minimodem on fixed tones, on the same files.
void crowded_band(const Options& o) {
  std::printf("\n| crowded band, wanted at +10 dB | TEKBEN | TEKBEN, AFC off | minimodem |%s target | met |\n"
              "|---|---|---|---|%s---|---|\n",
              fldigi_cell(o, "fldigi").c_str(), fldigi_rule(o));
  Options crowd = o;
  crowd.chars = crowd_chars(o);
  for (const Crowd& c : kCrowd) {
    Point p = crowded(c);
    const Result on = measure(crowd, p, true);
    p.afc = false;
    const Result off = measure(crowd, p, false);
    // Beside a much stronger station: no worse than the others on the file.
    const bool no_worse = on.ours <= on.theirs && (on.fldigi < 0 || on.ours <= on.fldigi);
    const bool met = (c.target >= 0 ? on.ours <= c.target : no_worse) && off.ours <= on.theirs;
    std::printf("| %s | %.2f %% | %.2f %% | %.2f %% |%s %s; AFC off no worse than minimodem | %s |\n", c.name,
                on.ours, off.ours, on.theirs, fldigi_cell(o, percent(on.fldigi)).c_str(),
                c.target >= 0 ? "<= 1 %" : o.copied ? "no worse than minimodem and fldigi" : "no worse than minimodem",
                yes(met));
    std::fflush(stdout);
  }
  // Alone off the tones: within the range every character from the first.
  for (double offset : kAloneOffsets) {
    const Result r = measure(crowd, alone(offset), true);
    std::printf("| alone %+.0f Hz off | %.2f %% | | %.2f %% |%s 0 %%, from the first character | %s |\n", offset,
                r.ours, r.theirs, fldigi_cell(o, percent(r.fldigi)).c_str(), yes(r.ours == 0));
  }
  // Beyond the range: nothing printed from five minutes of a clean signal.
  Options minutes = o;
  minutes.chars = o.quick ? 300 : 1800;
  for (double offset : {-400.0, -300.0, -200.0, -150.0, 150.0, 200.0, 300.0, 400.0}) {
    Point p;
    p.snr_db = 10;
    p.offset_hz = offset;
    p.seed = 43;
    const std::string text = make_text(minutes.chars, p.seed);
    wav::Sound sound{kRate, transmit(text, p)};
    const size_t printed = tidy(decode_ours(sound, p)).size();
    std::printf("| alone %+.0f Hz off, %.0f min: characters printed | %zu | | |%s <= 5 | %s |\n", offset,
                static_cast<double>(sound.samples.size()) / kRate / 60, printed, fldigi_cell(o).c_str(),
                yes(printed <= 5));
  }
}

// The simulator's audio band as the TNC's air: one station sends `text`
// at the S/N, and what the demodulator prints is collected.
class OneStation final : public tnc::Stations {
 public:
  OneStation(std::string text, double snr_db) : text_(std::move(text)), snr_db_(snr_db) {}
  void on_operator_done(int64_t, std::string_view, std::string_view) override {}
  int64_t next_due() const override { return sent_ ? host::kNever : host::kSecond; }
  std::vector<tnc::Signal> start(int64_t now, std::string_view) override {
    if (sent_ || now < host::kSecond) return {};
    sent_ = true;
    return {tnc::Signal{"JA1ABC", text_, now, snr_db_}};
  }

 private:
  std::string text_;
  double snr_db_;
  bool sent_ = false;
};

class Printer final : public tnc::AirClient {
 public:
  std::string text;
  Next next_byte(int64_t, uint8_t*) override { return Next::kEnd; }
  void not_carried() override {}
  bool transmitter_off(int64_t) override { return false; }
  void sent(int64_t, int64_t, int) override {}
  void heard(int64_t, int64_t, int ch) override { text += static_cast<char>(ch); }
  void tell(int64_t, const std::string&) override {}
};

double band_cer(const Options& o, double snr_db, uint64_t seed) {
  const std::string text = make_text(o.chars, seed);
  tnc::AudioBandAir air(std::make_unique<OneStation>(text, snr_db), tnc::AudioBand{}, seed);
  Printer printer;
  air.attach(&printer);
  air.configure(0, tnc::Settings{});
  air.on_converse(0);
  for (int64_t t = 0; t != host::kNever; t = air.next_event()) air.advance(t);
  return cer(text, printer.text);
}

void band_run(const Options& o) {
  std::vector<double> snrs, files, band;
  std::printf("| S/N (dB, 2.5 kHz) | files CER | audio band CER |\n|---|---|---|\n");
  for (double snr = -11; snr <= -3; snr += 1) {
    Point p;
    p.snr_db = snr;
    snrs.push_back(snr);
    files.push_back(measure(o, p, false).ours);
    band.push_back(band_cer(o, snr, p.seed));
    std::printf("| %.1f | %.2f %% | %.2f %% |\n", snr, files.back(), band.back());
  }
  std::printf("\n| measure | files | audio band | target | met |\n|---|---|---|---|---|\n");
  for (double target : {1.0, 10.0}) {
    const double a = crossing(snrs, files, target), b = crossing(snrs, band, target);
    std::printf("| S/N at CER %.0f %% | %.1f dB | %.1f dB | within 0.5 dB | %s |\n", target, a, b,
                std::fabs(a - b) <= 0.5 ? "yes" : "no");
  }
}

// The band file through the sound-card TNC's band watch as its capture
// feeds it (the main decoder on the default tones, then the multi-decoder,
// 5 ms blocks), and its band map when all the stations are still keying,
// 1 s before the first ends: each station's call at its mark (within 25 Hz).
void band_map_run(const std::string& path, const std::vector<double>& marks, const char* const* calls,
                  size_t first_end) {
  wav::Sound sound;
  if (const std::string error = wav::read(path, &sound); !error.empty()) {
    std::fprintf(stderr, "modem_cer: %s\n", error.c_str());
    std::exit(1);
  }
  const modem::Settings s = tnc::modem_settings(kRate, tnc::Settings{});
  modem::Demodulator decoder(s);
  tnc::BandWatch watch(kRate);
  std::vector<modem::Character> heard;
  const size_t block = static_cast<size_t>(kRate * 0.005);
  const size_t until = std::min(sound.samples.size(), first_end - static_cast<size_t>(kRate));
  for (size_t at = 0; at < until; at += block) {
    const float* x = sound.samples.data() + at;
    const size_t n = std::min(block, until - at);
    const int64_t now = static_cast<int64_t>(static_cast<double>(at + n) / kRate * 1e9);
    watch.captured(x, n);
    heard.clear();
    decoder.feed(x, n, &heard);
    watch.decoded(decoder, s, heard, now);
    watch.band(x, n, s, now);
  }
  const std::vector<tnc::BandMap::Entry>& map = watch.map().entries();
  std::printf("\n| the band map at %.0f s (the sound-card TNC's band watch) | call | on the map at its mark | target "
              "| met |\n|---|---|---|---|---|\n",
              static_cast<double>(until) / kRate);
  size_t found = 0, others = map.size();
  for (size_t i = 0; i < marks.size(); ++i) {
    std::string there = "nothing";
    bool hit = false;
    for (const tnc::BandMap::Entry& e : map) {
      if (std::fabs(e.mark_hz - marks[i]) > 25) continue;
      there = (e.call.empty() ? std::string("no call") : e.call) + " at " + std::to_string(std::lround(e.mark_hz)) + " Hz";
      hit = hit || e.call == calls[i];
      --others;
    }
    found += hit;
    std::printf("| station %zu | %s | %s | its call | %s |\n", i + 1, calls[i], there.c_str(), yes(hit));
  }
  std::printf("| calls on the band map | %zu / %zu | | %zu / %zu | %s |\n", found, marks.size(), marks.size(),
              marks.size(), yes(found == marks.size()));
  std::printf("| entries at no station's mark | %zu | | 0 | %s |\n", others, yes(others == 0));
}

// A station's text with its call in it the way stations send it: a CQ,
// after DE, before a report, in turns, about every 120 characters.
std::string with_call(const std::string& words, const std::string& call, size_t turn) {
  std::string text;
  size_t at = 0, serial = 1;
  while (text.size() < words.size()) {
    char number[8];
    std::snprintf(number, sizeof number, "%03zu", serial++);
    const std::string phrases[] = {"CQ CQ " + call + " " + call + " K", "QRZ DE " + call + " " + call,
                                   call + " 599 " + number + " " + number};
    text += (text.empty() ? "" : " ") + phrases[turn++ % 3] + " ";
    const size_t end = std::min(words.size(), words.find(' ', at + 120));
    text += words.substr(at, end - at);
    at = end + 1;
  }
  text.resize(words.size());
  if (text.back() == ' ') text.back() = 'E';
  return text;
}

// A band of 8 stations at random tones 400-2600 Hz (marks at least 250 Hz
// apart), each at its own level, +6 to +20 dB, keying its own text with its
// call in it, copied by tekben-modem decode --all; the same file through the
// band map as the sound-card TNC keeps it; then noise alone through the
// multi-decoder.
void all_run(const Options& o) {
  static const char* const kCalls[] = {"JA1RTY", "JH2BNQ", "JR3WVX", "JE4KLM", "7K1ZAP", "JA6FSK", "JH7QRT", "JR8DXA"};
  constexpr size_t kStations = 8;
  constexpr double kLowMark = 400, kHighMark = 2600, kApart = 250;
  std::mt19937_64 random(24);
  std::uniform_real_distribution<double> slack(0, kHighMark - kLowMark - kApart * (kStations - 1)), level(6, 20);
  std::vector<double> spare(kStations), marks(kStations), snrs(kStations);
  for (double& x : spare) x = slack(random);
  std::sort(spare.begin(), spare.end());
  for (size_t i = 0; i < kStations; ++i) {
    marks[i] = kLowMark + spare[i] + kApart * static_cast<double>(i);
    snrs[i] = level(random);
  }
  const size_t chars = o.quick ? 300 : 1000;
  std::vector<std::string> texts;
  std::vector<std::vector<float>> signals;
  size_t longest = 0, first_end = SIZE_MAX;
  for (size_t i = 0; i < kStations; ++i) {
    modem::Settings s;
    s.sample_rate = kRate;
    s.mark_hz = marks[i];
    texts.push_back(with_call(make_text(chars, 2400 + i), kCalls[i], i));
    // Each starts at its own moment in the first 5 s.
    signals.push_back(keyed(texts.back(), s, 1 + 0.6 * static_cast<double>(i)));
    longest = std::max(longest, signals.back().size());
    first_end = std::min(first_end, signals.back().size());
  }
  for (auto& x : signals) x.resize(longest + static_cast<size_t>(kRate), 0.0f);
  modem::Channel c;
  c.snr_db = snrs[0];
  c.seed = 24;
  for (size_t i = 1; i < kStations; ++i) c.beside.push_back({signals[i], snrs[i] - snrs[0]});
  const wav::Sound sound{kRate, fit(modem::pass(signals[0], kRate, c))};
  const std::string path = o.dir + "/modem_all_" + std::to_string(getpid()) + ".wav";
  if (const std::string error = wav::write(path, sound); !error.empty()) {
    std::fprintf(stderr, "modem_cer: %s\n", error.c_str());
    std::exit(1);
  }
  // Each station's overs, by the channel's mark.
  std::vector<std::string> got(kStations);
  size_t strays = 0;
  FILE* pipe = popen((std::string(TEKBEN_MODEM) + " decode --all " + path).c_str(), "r");
  char line[65536];
  while (pipe && std::fgets(line, sizeof line, pipe)) {
    double mark = 0, start = 0;
    int used = 0;
    if (std::sscanf(line, "%lf\t%lf\t%n", &mark, &start, &used) < 2) continue;
    std::string text = line + used;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    size_t nearest = 0;
    for (size_t i = 1; i < kStations; ++i)
      if (std::fabs(marks[i] - mark) < std::fabs(marks[nearest] - mark)) nearest = i;
    if (std::fabs(marks[nearest] - mark) > 25) {
      ++strays;
      continue;
    }
    got[nearest] += (got[nearest].empty() ? "" : " ") + text;
  }
  if (pipe) pclose(pipe);
  const double seconds = static_cast<double>(sound.samples.size()) / kRate;
  std::printf("\n| band of 8, %zu characters each, `decode --all` | mark | S/N | CER | target | met |\n"
              "|---|---|---|---|---|---|\n",
              chars);
  for (size_t i = 0; i < kStations; ++i) {
    const double e = cer(texts[i], got[i]);
    std::printf("| station %zu | %.0f Hz | %+.1f dB | %.2f %% | <= 2 %% | %s |\n", i + 1, marks[i], snrs[i], e,
                yes(e <= 2));
  }
  std::printf("| lines at no station's mark | %zu | | | 0 | %s |\n", strays, yes(strays == 0));
  // The multi-decoder alone, in this process, for its CPU.
  modem::Settings s;
  s.sample_rate = kRate;
  std::vector<modem::ChannelCharacter> out;
  const double before = cpu_seconds();
  {
    modem::MultiDecoder decoder(s);
    for (size_t at = 0; at < sound.samples.size(); at += 4096)
      decoder.feed(sound.samples.data() + at, std::min<size_t>(4096, sound.samples.size() - at), &out);
  }
  const double per_second = (cpu_seconds() - before) / seconds;
  std::printf("| CPU per second of audio at 8000 Hz, the whole passband, 8 stations | %.4f s | | | <= 0.02 s | %s |\n",
              per_second, yes(per_second <= 0.02));
  // Noise alone: every channel that appears is one that is not a station.
  const double noise_s = o.quick ? 60 : 600;
  const std::vector<float> noise = fit(modem::noise(static_cast<size_t>(noise_s * kRate), kRate, 0.125, 10, 77));
  modem::MultiDecoder decoder(s);
  size_t appeared = 0, before_n = 0;
  for (size_t at = 0; at < noise.size(); at += 4096) {
    decoder.feed(noise.data() + at, std::min<size_t>(4096, noise.size() - at), &out);
    const size_t n = decoder.channels().size();
    appeared += n > before_n ? n - before_n : 0;
    before_n = n;
  }
  std::printf("| channels in %.0f min of noise alone | %zu | | | 0 | %s |\n", noise_s / 60, appeared, yes(appeared == 0));
  band_map_run(path, marks, kCalls, first_end);
  std::remove(path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  Point p;
  bool point = false, cost = false, band = false, all = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "modem_cer: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--quick") o.quick = true, o.chars = 1000;
    else if (a == "--cost") cost = true;
    else if (a == "--chars") o.chars = std::strtoul(value(), nullptr, 10);
    else if (a == "--dir") o.dir = value();
    else if (a == "--minimodem") o.minimodem = value();
    else if (a == "--fldigi") o.fldigi = true;
    else if (a == "--fldigi-jobs") o.fldigi_jobs = std::max(1, std::atoi(value()));
    else if (a == "--fldigi-afc") {
      const std::string v = value();
      if (v != "on" && v != "off") {
        std::fprintf(stderr, "modem_cer: --fldigi-afc takes on or off\n");
        return 2;
      }
      o.fldigi_afc = v == "on";
    }
    else if (a == "--point") point = true, p.snr_db = std::atof(value());
    else if (a == "--band") band = true;
    else if (a == "--all") all = true;
    else if (a == "--offset") p.offset_hz = std::atof(value());
    else if (a == "--baud-error") p.baud_error_pct = std::atof(value());
    else if (a == "--fading") p.fading = true;
    else if (a == "--no-afc") p.afc = false;
    else if (a == "--beside") {
      // MARK_HZ:LEVEL_DB, a station keying other text a second after the wanted one
      const char* v = value();
      p.others.push_back({std::atof(v), std::strchr(v, ':') ? std::atof(std::strchr(v, ':') + 1) : 0});
    }
    else if (a == "--no-atc") p.atc = false;
    else if (a == "--squelch") p.squelch = std::atof(value());
    else if (a == "--seed") p.seed = std::strtoull(value(), nullptr, 10);
    else if (a == "--filter") p.filter = std::strcmp(value(), "nyquist") ? modem::BitFilter::matched : modem::BitFilter::nyquist;
    else {
      std::fprintf(stderr, "usage: modem_cer [--quick] [--cost] [--chars N] [--dir DIR] [--minimodem PATH]\n"
                           "                 [--fldigi [--fldigi-jobs N] [--fldigi-afc on|off]]\n"
                           "       modem_cer --point SNR [--offset HZ] [--baud-error PCT] [--fading] [--no-atc] [--no-afc]\n"
                           "                 [--beside MARK_HZ:LEVEL_DB] [--squelch Q] [--filter matched|nyquist]\n"
                           "                 [--seed N] [--chars N] [--fldigi]\n"
                           "       modem_cer --band [--chars N]\n"
                           "       modem_cer --all [--quick]\n");
      return 2;
    }
  }
  // fldigi copies every file minimodem decodes, before the figures are printed.
  Fldigi copied;
  const bool figures = !cost && !band && !all;
  if (figures && o.fldigi) {
    const std::string failed =
        run_fldigi(o, point ? std::vector<std::pair<size_t, Point>>{{o.chars, p}} : compared_points(o), &copied);
    if (failed.empty()) {
      o.copied = &copied;
      o.fldigi_note = copied.version + " from Debian beside them, headless through bench/fldigi_rx.py (RTTY 45.45 "
                      "baud, 170 Hz, carrier 2210 Hz, reverse, its squelch on, its AFC " +
                      (o.fldigi_afc ? "on" : "off") + "), " +
                      std::to_string(o.fldigi_jobs) + " files at a time in real time.";
    } else {
      o.fldigi_note = "fldigi: not run: " + failed + ".";
    }
  } else {
    o.fldigi_note = "fldigi: not run (--fldigi adds its column: it decodes in real time, about 20 minutes; "
                    "Debian packages fldigi, xvfb, pulseaudio, pulseaudio-utils).";
  }
  if (point) {
    const Result r = measure(o, p, true);
    std::printf("S/N %.1f dB: TEKBEN %.2f %%  minimodem %.2f %%", p.snr_db, r.ours, r.theirs);
    if (o.copied) std::printf("  fldigi %s", percent(r.fldigi).c_str());
    std::printf("\n");
    if (o.fldigi && !o.copied) std::printf("%s\n", o.fldigi_note.c_str());
    return 0;
  }
  if (cost) {
    costs(o);
    return 0;
  }
  if (band) {
    band_run(o);
    return 0;
  }
  if (all) {
    all_run(o);
    return 0;
  }
  full_run(o);
  crowded_band(o);
  costs(o);
  return 0;
}
