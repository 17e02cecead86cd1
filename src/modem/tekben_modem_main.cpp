// tekben-modem: the sound-card modem on WAV files, for tests and for
// operators' recordings.
//
//   tekben-modem decode [--mark HZ] [--shift HZ] [--baud B] [--reverse] [--afc off|HZ] FILE.wav
//   tekben-modem decode --all [--shift HZ] [--baud B] [--reverse] FILE.wav
//   tekben-modem encode [--mark HZ] [--shift HZ] [--baud B] [--reverse] [--rate HZ] OUT.wav
//   tekben-modem waterfall [--mark HZ] [--shift HZ] [--baud B] [--reverse] [--afc off|HZ] FILE.wav OUT.png
//
// decode writes the text to standard output, a line end for each CR LF;
// decode --all copies every signal in the passband, a line per station's over;
// encode sends standard input, each line end as CR LF, in one transmission;
// waterfall draws the passband of FILE.wav with the tones the decoders copied.
// Exit status 0, 1 for a file that cannot be read or written, 2 for a
// usage error, 3 when decode decoded a damaged file (cut short of the
// length its header gives, or samples that are not numbers) and warned.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cli/usage.h"
#include "modem/demodulator.h"
#include "modem/modulator.h"
#include "modem/multi_decoder.h"
#include "modem/passband.h"
#include "modem/waterfall.h"
#include "picture/png.h"
#include "wav/wav.h"

namespace {

constexpr char kProgram[] = "tekben-modem";

// decode's status for a file decoded in spite of damage.
constexpr int kDamaged = 3;

const char kUsage[] =
    "Usage: tekben-modem decode [OPTIONS] FILE.wav\n"
    "       tekben-modem decode --all [OPTIONS] FILE.wav\n"
    "       tekben-modem encode [OPTIONS] [--rate HZ] OUT.wav\n"
    "       tekben-modem waterfall [OPTIONS] FILE.wav OUT.png\n"
    "decode writes the RTTY text in FILE.wav (mono; 8 to 32-bit PCM or float; any rate)\n"
    "to standard output; encode puts standard input into OUT.wav (16-bit mono);\n"
    "waterfall draws the passband of FILE.wav into OUT.png, the tones copied marked.\n"
    "decode --all copies every RTTY signal at the speed and shift in 300-2900 Hz:\n"
    "a line per station and over, MARK_HZ<TAB>START_SECONDS<TAB>TEXT, in the order\n"
    "the overs start (line ends within an over as spaces).\n"
    "\n"
    "  --all        decode: every signal in the passband (no --mark, no --afc)\n"
    "  --mark HZ    the mark tone (2125)\n"
    "  --shift HZ   the shift; space is mark + shift (170)\n"
    "  --baud B     the speed (45.45)\n"
    "  --reverse    mark and space swapped: mark is the upper tone\n"
    "  --afc HZ     decode and waterfall: find the signal within HZ of the tones and\n"
    "               follow it (100); --afc off: fixed tones\n"
    "  --rate HZ    the sample rate of OUT.wav (8000)\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Exit status: 0 done; 1 a file could not be read or written; 2 a usage error\n"
    "(also a setting out of range); 3 decode decoded a damaged file (cut short, or\n"
    "samples that are not numbers) and warned of it.\n";

bool number(const char* text, double* out) {
  char* end = nullptr;
  *out = std::strtod(text, &end);
  return end != text && *end == 0;
}

// Opens a file to decode, the settings taking its rate: -1 when it can be
// decoded, else the exit status.
int open_input(const std::string& path, wav::Reader* reader, modem::Settings* s) {
  if (const std::string error = reader->open(path); !error.empty()) {
    std::fprintf(stderr, "tekben-modem: %s\n", error.c_str());
    return 1;
  }
  s->sample_rate = reader->rate();
  if (const std::string bad = modem::settings_error(*s); !bad.empty()) return cli::usage_error(kProgram, bad);
  return -1;
}

// The exit status once a file has been decoded: a read error, or damage
// (cut short, samples that are not numbers) warned of.
int finish(const wav::Reader& reader, const std::string& path, int64_t replaced) {
  if (!reader.error().empty()) {
    std::fprintf(stderr, "tekben-modem: %s\n", reader.error().c_str());
    return 1;
  }
  int status = 0;
  if (reader.truncated()) {
    std::fprintf(stderr, "tekben-modem: warning: %s is cut short: %.2f s of the %.2f s its header gives, decoded\n",
                 path.c_str(), static_cast<double>(reader.samples_read()) / reader.rate(),
                 static_cast<double>(reader.samples_expected()) / reader.rate());
    status = kDamaged;
  }
  if (replaced > 0) {
    std::fprintf(stderr, "tekben-modem: warning: %s has %lld samples that are not numbers (NaN or infinite), taken as silence\n",
                 path.c_str(), static_cast<long long>(replaced));
    status = kDamaged;
  }
  return status;
}

// One channel's copy while its station keeps sending.
struct Over {
  double mark_hz;
  int64_t start, last;
  std::string text;
};

// decode --all: the whole passband, each over of each channel a line
// "MARK_HZ<TAB>START_SECONDS<TAB>TEXT", in the order the overs start.  Line
// ends in an over are spaces, so that it stays one line.
int decode_all(const modem::Settings& base, const std::string& path) {
  constexpr double kOverGapSeconds = 3;  // a channel silent this long: the next is another over
  wav::Reader reader;
  modem::Settings s = base;
  if (const int status = open_input(path, &reader, &s); status >= 0) return status;
  modem::MultiDecoder decoder(s);
  std::vector<Over> overs;
  std::vector<int> current(modem::MultiDecoder::kMaxChannels, -1);  // each channel's over in overs
  std::vector<modem::ChannelCharacter> out;
  int64_t replaced = 0;
  const int64_t gap = static_cast<int64_t>(kOverGapSeconds * s.sample_rate);
  // The over starts with its first character's start bit, six bits before its stop bit.
  const int64_t character = static_cast<int64_t>(6 * s.sample_rate / s.baud);
  auto feed = [&](const float* samples, size_t n) {
    for (size_t i = 0; i < n; ++i) replaced += !std::isfinite(samples[i]);
    out.clear();
    decoder.feed(samples, n, &out);
    const std::vector<modem::ChannelState> channels = decoder.channels();
    for (const modem::ChannelCharacter& c : out) {
      int& at = current[static_cast<size_t>(c.channel)];
      if (at < 0 || c.sample - overs[static_cast<size_t>(at)].last > gap) {
        const auto it = std::find_if(channels.begin(), channels.end(),
                                     [&](const modem::ChannelState& ch) { return ch.id == c.channel; });
        const double mark = it == channels.end() ? 0 : it->mark_hz;
        at = static_cast<int>(overs.size());
        overs.push_back({mark, std::max<int64_t>(0, c.sample - character), c.sample, ""});
      }
      Over& over = overs[static_cast<size_t>(at)];
      over.last = c.sample;
      const char ch = c.ch == '\r' || c.ch == '\n' ? ' ' : c.ch;
      if (ch != ' ' || (!over.text.empty() && over.text.back() != ' ')) over.text += ch;
    }
  };
  std::vector<float> block(4096);
  while (const size_t n = reader.read(block.data(), block.size())) feed(block.data(), n);
  const std::vector<float> quiet(static_cast<size_t>(reader.rate() / 2), 0.0f);
  feed(quiet.data(), quiet.size());
  std::stable_sort(overs.begin(), overs.end(), [](const Over& a, const Over& b) { return a.start < b.start; });
  for (Over& over : overs) {
    while (!over.text.empty() && over.text.back() == ' ') over.text.pop_back();
    if (over.text.empty()) continue;
    std::printf("%.0f\t%.2f\t%s\n", over.mark_hz, static_cast<double>(over.start) / s.sample_rate, over.text.c_str());
  }
  std::fflush(stdout);
  return finish(reader, path, replaced);
}

// The file is read and decoded a block at a time.  Damage (the data cut
// short of its header's length, samples that are not numbers) is warned of
// and what can be decoded is: the exit status says so.
int decode(const modem::Settings& base, const std::string& path) {
  wav::Reader reader;
  modem::Settings s = base;
  if (const int status = open_input(path, &reader, &s); status >= 0) return status;
  modem::Demodulator demodulator(s);
  std::vector<modem::Character> out;
  bool after_cr = false;
  char last = '\n';
  auto feed = [&](const float* samples, size_t n) {
    out.clear();
    demodulator.feed(samples, n, &out);
    for (const modem::Character& c : out) {
      // CR LF, CR alone or LF alone: one line end.
      const bool skip = c.ch == '\n' && after_cr;
      after_cr = c.ch == '\r';
      if (skip) continue;
      last = c.ch == '\r' ? '\n' : c.ch;
      std::fputc(last, stdout);
    }
  };
  std::vector<float> block(4096);
  while (const size_t n = reader.read(block.data(), block.size())) feed(block.data(), n);
  // Quiet after the end, so that the last character is decided too.
  const std::vector<float> quiet(static_cast<size_t>(reader.rate() / 2), 0.0f);
  feed(quiet.data(), quiet.size());
  if (last != '\n') std::fputc('\n', stdout);
  std::fflush(stdout);
  return finish(reader, path, demodulator.replaced());
}

// The passband drawn, 300 to 2900 Hz, at most kWaterfallRows rows.  The
// decoder runs beside it on the tones given, and the several decoders on
// the whole passband: where the one copies, its mark and space are dotted
// green and red; where another channel copies, its tones are dotted cyan.
int waterfall(const modem::Settings& base, const std::string& path, const std::string& picture_path) {
  constexpr double kLowHz = 300, kHighHz = 2900, kMaxFramesPerSecond = 10;
  constexpr double kWaterfallRows = 4000;
  constexpr picture::Rgb kMark{0, 230, 0}, kSpace{230, 40, 40}, kChannel{0, 220, 230};
  wav::Sound sound;
  if (const std::string error = wav::read(path, &sound); !error.empty()) {
    std::fprintf(stderr, "tekben-modem: %s\n", error.c_str());
    return 1;
  }
  modem::Settings s = base;
  s.sample_rate = sound.rate;
  if (const std::string bad = modem::settings_error(s); !bad.empty()) return cli::usage_error(kProgram, bad);
  const double seconds = static_cast<double>(sound.samples.size()) / sound.rate;
  const double fps = std::min(kMaxFramesPerSecond, kWaterfallRows / std::max(seconds, 1.0));
  modem::Spectrum spectrum(sound.rate, kLowHz, kHighHz, fps);
  modem::Demodulator demodulator(s);
  modem::MultiDecoder channels(s);
  std::vector<std::vector<float>> frames;
  std::vector<modem::WaterfallMark> marks;
  std::vector<modem::Character> ignored;
  std::vector<modem::ChannelCharacter> ignored_too;
  // A pair of marks goes on while its tones stay within a bin of the last
  // ones; by who copies (-1: the decoder on the tones given, else the
  // channel's id), the index of its latest pair in `marks`.
  std::map<int, size_t> latest;
  const auto mark_pair = [&](int who, size_t row, double mark, double space, picture::Rgb mark_colour,
                             picture::Rgb space_colour) {
    const auto found = latest.find(who);
    if (found != latest.end()) {
      modem::WaterfallMark& m = marks[found->second];
      modem::WaterfallMark& sp = marks[found->second + 1];
      if (m.last_frame + 1 >= row && std::fabs(m.hz - mark) < spectrum.bin_hz() &&
          std::fabs(sp.hz - space) < spectrum.bin_hz()) {
        m.last_frame = sp.last_frame = row;
        return;
      }
    }
    latest[who] = marks.size();
    marks.push_back({mark, row, row, mark_colour});
    marks.push_back({space, row, row, space_colour});
  };
  const size_t block = std::max<size_t>(1, static_cast<size_t>(sound.rate / fps));
  for (size_t at = 0; at < sound.samples.size(); at += block) {
    const size_t n = std::min(block, sound.samples.size() - at);
    spectrum.push(sound.samples.data() + at, n, &frames);
    demodulator.feed(sound.samples.data() + at, n, &ignored);
    channels.feed(sound.samples.data() + at, n, &ignored_too);
    if (frames.empty()) continue;
    const size_t row = frames.size() - 1;
    if (demodulator.open()) mark_pair(-1, row, demodulator.mark_hz(), demodulator.space_hz(), kMark, kSpace);
    for (const modem::ChannelState& c : channels.channels()) {
      if (!c.open) continue;
      const double space = c.mark_hz + (s.reverse ? -s.shift_hz : s.shift_hz);
      // The decoder on the given tones marks its own station.
      if (demodulator.open() && std::fabs(c.mark_hz - demodulator.mark_hz()) < s.shift_hz / 2) continue;
      mark_pair(c.id, row, c.mark_hz, space, kChannel, kChannel);
    }
  }
  if (frames.empty()) {
    std::fprintf(stderr, "tekben-modem: %s: too short for a waterfall\n", path.c_str());
    return 1;
  }
  const picture::Image image = modem::paint_waterfall(frames, spectrum.low_hz(), spectrum.bin_hz(), marks);
  if (const std::string error = picture::write_png(picture_path, image); !error.empty()) {
    std::fprintf(stderr, "tekben-modem: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

int encode(const modem::Settings& s, const std::string& path) {
  if (const std::string bad = modem::settings_error(s); !bad.empty()) return cli::usage_error(kProgram, bad);
  std::string text;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) text.append(buffer, got);
  // A line end of any kind is sent as CR (the modulator adds the LF).
  std::string line_ends;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    line_ends += text[i] == '\n' ? '\r' : text[i];
  }
  modem::Modulator modulator(s);
  modulator.send(line_ends);
  modulator.end();
  wav::Sound sound;
  sound.rate = s.sample_rate;
  std::vector<float> block(4096);
  while (!modulator.idle()) {
    modulator.render(block.data(), block.size());
    sound.samples.insert(sound.samples.end(), block.begin(), block.end());
  }
  // The file ends a quarter of a second after the signal's fade.
  while (!sound.samples.empty() && sound.samples.back() == 0) sound.samples.pop_back();
  sound.samples.insert(sound.samples.end(), static_cast<size_t>(s.sample_rate / 4), 0.0f);
  const std::string error = wav::write(path, sound);
  if (!error.empty()) {
    std::fprintf(stderr, "tekben-modem: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc >= 2 ? argv[1] : "";
  if (command == "--help" || command == "-h") return cli::show_help(kUsage);
  if (command == "--version") return cli::show_version(kProgram);
  if (command.empty()) return cli::usage_error(kProgram, "say decode, encode or waterfall");
  if (command[0] == '-') return cli::usage_error(kProgram, "unknown option " + command);
  if (command != "decode" && command != "encode" && command != "waterfall")
    return cli::usage_error(kProgram, "unknown command " + command + " (decode, encode or waterfall)");
  const bool decoding = command == "decode";
  const bool drawing = command == "waterfall";
  modem::Settings s;
  bool all = false, tuned = false;
  std::string path, picture_path;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    double* target = a == "--mark"    ? &s.mark_hz
                     : a == "--shift" ? &s.shift_hz
                     : a == "--baud"  ? &s.baud
                     : a == "--rate" && !decoding && !drawing ? &s.sample_rate
                                                  : nullptr;
    if (target) {
      tuned = tuned || a == "--mark";
      if (i + 1 >= argc || !number(argv[i + 1], target)) return cli::usage_error(kProgram, a + " needs a number");
      ++i;
    } else if (a == "--all" && decoding) {
      all = true;
    } else if (a == "--reverse") {
      s.reverse = true;
    } else if (a == "--afc" && (decoding || drawing)) {
      const std::string range = i + 1 < argc ? argv[++i] : "";
      tuned = true;
      s.afc = range != "off";
      if (s.afc && !number(range.c_str(), &s.afc_range_hz))
        return cli::usage_error(kProgram, "--afc needs off or a range in Hz");
    } else if (a == "--help") {
      return cli::show_help(kUsage);
    } else if (a.size() > 1 && a[0] == '-') {
      return cli::usage_error(kProgram, "unknown option " + a);
    } else if (path.empty()) {
      path = a;
    } else if (drawing && picture_path.empty()) {
      picture_path = a;
    } else {
      return cli::usage_error(kProgram, "one file only: " + a);
    }
  }
  if (path.empty()) return cli::usage_error(kProgram, command + " needs " + (decoding || drawing ? "FILE.wav" : "OUT.wav"));
  if (drawing && picture_path.empty()) return cli::usage_error(kProgram, "waterfall needs OUT.png");
  if (all && tuned) return cli::usage_error(kProgram, "--all searches the whole passband: no --mark or --afc with it");
  if (all) return decode_all(s, path);
  if (drawing) return waterfall(s, path, picture_path);
  return decoding ? decode(s, path) : encode(s, path);
}
