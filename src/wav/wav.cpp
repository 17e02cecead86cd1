#include "wav/wav.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace wav {
namespace {

struct Closer {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, Closer>;

uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void put16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

std::string system_error(const std::string& path) { return path + ": " + std::strerror(errno); }

}  // namespace

std::string read(const std::string& path, Sound* out) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return system_error(path);
  unsigned char head[12];
  if (std::fread(head, 1, 12, f.get()) != 12 || std::memcmp(head, "RIFF", 4) || std::memcmp(head + 8, "WAVE", 4))
    return path + ": not a WAV file";
  int format = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  for (;;) {
    unsigned char chunk[8];
    if (std::fread(chunk, 1, 8, f.get()) != 8) return path + ": no sound data";
    const uint32_t size = le32(chunk + 4);
    if (!std::memcmp(chunk, "fmt ", 4)) {
      unsigned char fmt[40] = {};
      if (size < 16 || size > sizeof fmt || std::fread(fmt, 1, size, f.get()) != size)
        return path + ": bad format chunk";
      format = le16(fmt);
      channels = le16(fmt + 2);
      rate = le32(fmt + 4);
      bits = le16(fmt + 14);
      if (format == 0xFFFE && size >= 26) format = le16(fmt + 24);  // extensible: the sub-format
      if (size & 1) std::fgetc(f.get());
      continue;
    }
    if (std::memcmp(chunk, "data", 4)) {
      if (std::fseek(f.get(), size + (size & 1), SEEK_CUR) != 0) return path + ": truncated";
      continue;
    }
    if (format == 0) return path + ": sound data before its format";
    if (channels != 1) return path + ": " + std::to_string(channels) + " channels (mono only)";
    if (rate < 1000 || rate > 384000) return path + ": sample rate " + std::to_string(rate) + " out of range";
    const bool pcm = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool flt = format == 3 && bits == 32;
    if (!pcm && !flt) return path + ": unsupported sample format (PCM 8 to 32 bits or 32-bit float only)";
    const int width = bits / 8;
    std::vector<unsigned char> data;
    unsigned char buffer[1 << 16];
    size_t wanted = size == 0xFFFFFFFF || size == 0 ? SIZE_MAX : size;  // streamed files leave it open
    while (wanted > 0) {
      const size_t got = std::fread(buffer, 1, std::min(wanted, sizeof buffer), f.get());
      if (got == 0) break;
      data.insert(data.end(), buffer, buffer + got);
      if (wanted != SIZE_MAX) wanted -= got;
    }
    if (std::ferror(f.get())) return system_error(path);
    out->rate = rate;
    out->samples.resize(data.size() / width);
    for (size_t i = 0; i < out->samples.size(); ++i) {
      const unsigned char* p = &data[i * width];
      float v;
      if (flt) {
        uint32_t u = le32(p);
        std::memcpy(&v, &u, 4);
      } else if (bits == 8) {
        v = (p[0] - 128) / 128.0f;
      } else if (bits == 16) {
        v = static_cast<int16_t>(le16(p)) / 32768.0f;
      } else if (bits == 24) {
        v = static_cast<float>(static_cast<int32_t>(p[0] << 8 | p[1] << 16 | static_cast<uint32_t>(p[2]) << 24) /
                               2147483648.0);
      } else {
        v = static_cast<float>(static_cast<int32_t>(le32(p)) / 2147483648.0);
      }
      out->samples[i] = v;
    }
    return {};
  }
}

std::string write(const std::string& path, const Sound& sound) {
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) return system_error(path);
  const uint32_t bytes = static_cast<uint32_t>(sound.samples.size() * 2);
  const uint32_t rate = static_cast<uint32_t>(std::lround(sound.rate));
  unsigned char head[44];
  std::memcpy(head, "RIFF", 4);
  put32(head + 4, 36 + bytes);
  std::memcpy(head + 8, "WAVEfmt ", 8);
  put32(head + 16, 16);
  put16(head + 20, 1);
  put16(head + 22, 1);
  put32(head + 24, rate);
  put32(head + 28, rate * 2);
  put16(head + 32, 2);
  put16(head + 34, 16);
  std::memcpy(head + 36, "data", 4);
  put32(head + 40, bytes);
  std::vector<unsigned char> data(bytes);
  for (size_t i = 0; i < sound.samples.size(); ++i) {
    const float v = std::clamp(sound.samples[i], -1.0f, 1.0f);
    put16(&data[2 * i], static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767))));
  }
  if (std::fwrite(head, 1, 44, f.get()) != 44 || std::fwrite(data.data(), 1, bytes, f.get()) != bytes)
    return system_error(path);
  if (std::fclose(f.release()) != 0) return system_error(path);
  return {};
}

}  // namespace wav
