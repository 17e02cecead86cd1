// WAV files of sound for the modem tool and the benchmarks: mono PCM of
// 8, 16, 24 or 32 bits or 32-bit float in, 16-bit PCM out.  Errors are
// values: an empty text is success.
#pragma once
#include <string>
#include <vector>

namespace wav {

struct Sound {
  double rate = 8000;
  std::vector<float> samples;  // -1 to 1
};

// Reads FILE into *out; returns "" or what went wrong.
std::string read(const std::string& path, Sound* out);
// Writes 16-bit PCM; returns "" or what went wrong.
std::string write(const std::string& path, const Sound& sound);

}  // namespace wav
