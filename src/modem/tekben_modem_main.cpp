// tekben-modem: the sound-card modem on WAV files, for tests and for
// operators' recordings.
//
//   tekben-modem decode [--mark HZ] [--shift HZ] [--baud B] [--reverse] FILE.wav
//   tekben-modem encode [--mark HZ] [--shift HZ] [--baud B] [--reverse] [--rate HZ] OUT.wav
//
// decode writes the text to standard output, a line end for each CR LF;
// encode sends standard input, each line end as CR LF, in one transmission.
// Exit status 0, 1 for a file that cannot be read or written, 2 for a
// usage error.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/usage.h"
#include "modem/demodulator.h"
#include "modem/modulator.h"
#include "wav/wav.h"

namespace {

constexpr char kProgram[] = "tekben-modem";

const char kUsage[] =
    "Usage: tekben-modem decode [OPTIONS] FILE.wav\n"
    "       tekben-modem encode [OPTIONS] [--rate HZ] OUT.wav\n"
    "decode writes the RTTY text in FILE.wav (mono; 8 to 32-bit PCM or float; any rate)\n"
    "to standard output; encode puts standard input into OUT.wav (16-bit mono).\n"
    "\n"
    "  --mark HZ    the mark tone (2125)\n"
    "  --shift HZ   the shift; space is mark + shift (170)\n"
    "  --baud B     the speed (45.45)\n"
    "  --reverse    mark and space swapped: mark is the upper tone\n"
    "  --rate HZ    the sample rate of OUT.wav (8000)\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Exit status: 0 done; 1 a file could not be read or written; 2 a usage error\n"
    "(also a setting out of range).\n";

bool number(const char* text, double* out) {
  char* end = nullptr;
  *out = std::strtod(text, &end);
  return end != text && *end == 0;
}

int decode(const modem::Settings& base, const std::string& path) {
  wav::Sound sound;
  const std::string error = wav::read(path, &sound);
  if (!error.empty()) {
    std::fprintf(stderr, "tekben-modem: %s\n", error.c_str());
    return 1;
  }
  modem::Settings s = base;
  s.sample_rate = sound.rate;
  if (const std::string bad = modem::settings_error(s); !bad.empty()) return cli::usage_error(kProgram, bad);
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
  constexpr size_t kBlock = 4096;
  for (size_t at = 0; at < sound.samples.size(); at += kBlock)
    feed(sound.samples.data() + at, std::min(kBlock, sound.samples.size() - at));
  // Quiet after the end, so that the last character is decided too.
  const std::vector<float> quiet(static_cast<size_t>(sound.rate / 2), 0.0f);
  feed(quiet.data(), quiet.size());
  if (last != '\n') std::fputc('\n', stdout);
  std::fflush(stdout);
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
  if (command.empty()) return cli::usage_error(kProgram, "say decode or encode");
  if (command[0] == '-') return cli::usage_error(kProgram, "unknown option " + command);
  if (command != "decode" && command != "encode")
    return cli::usage_error(kProgram, "unknown command " + command + " (decode or encode)");
  const bool decoding = command == "decode";
  modem::Settings s;
  std::string path;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    double* target = a == "--mark"    ? &s.mark_hz
                     : a == "--shift" ? &s.shift_hz
                     : a == "--baud"  ? &s.baud
                     : a == "--rate" && !decoding ? &s.sample_rate
                                                  : nullptr;
    if (target) {
      if (i + 1 >= argc || !number(argv[i + 1], target)) return cli::usage_error(kProgram, a + " needs a number");
      ++i;
    } else if (a == "--reverse") {
      s.reverse = true;
    } else if (a == "--help") {
      return cli::show_help(kUsage);
    } else if (a.size() > 1 && a[0] == '-') {
      return cli::usage_error(kProgram, "unknown option " + a);
    } else if (path.empty()) {
      path = a;
    } else {
      return cli::usage_error(kProgram, "one file only: " + a);
    }
  }
  if (path.empty()) return cli::usage_error(kProgram, decoding ? "decode needs FILE.wav" : "encode needs OUT.wav");
  return decoding ? decode(s, path) : encode(s, path);
}
