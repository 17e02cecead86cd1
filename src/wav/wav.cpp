/*
 * Reads mono WAV sound into floats, in blocks or whole, and writes it as 16-bit mono PCM.
 * Reader::open() walks the chunks to the sound data and leaves the file at its first byte;
 * Reader::read() carries on from there, counting down the bytes left. Errors are returned as text,
 * empty for success. A block read returns 0 both at the end and on failure, so error() must be
 * asked afterwards.
 */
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

using File = Reader::File;

// The top byte is widened to unsigned before its shift, since a value of 128 or more would not fit
// a signed int.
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

std::string Reader::open(const std::string& path) {
  path_ = path;
  file_.reset(std::fopen(path.c_str(), "rb"));
  FILE* f = file_.get();
  if (!f) return system_error(path);
  unsigned char head[12];
  // The RIFF length in bytes 4 to 7 is not looked at; the chunks' own sizes lead the way.
  if (std::fread(head, 1, 12, f) != 12 || std::memcmp(head, "RIFF", 4) || std::memcmp(head + 8, "WAVE", 4))
    return path + ": not a WAV file";
  int format = 0, channels = 0;
  uint32_t rate = 0;
  for (;;) {
    unsigned char chunk[8];
    if (std::fread(chunk, 1, 8, f) != 8) return path + ": no sound data";
    const uint32_t size = le32(chunk + 4);
    if (!std::memcmp(chunk, "fmt ", 4)) {
      unsigned char fmt[40] = {};
      // The size is bounded before the read, so the chunk cannot overrun the buffer; the basic
      // fields need 16 bytes.
      if (size < 16 || size > sizeof fmt || std::fread(fmt, 1, size, f) != size) return path + ": bad format chunk";
      format = le16(fmt);
      channels = le16(fmt + 2);
      rate = le32(fmt + 4);
      bits_ = le16(fmt + 14);
      // The sub-format's first two bytes are at 24 and 25, hence at least 26 bytes.
      if (format == 0xFFFE && size >= 26) format = le16(fmt + 24);  // extensible: the sub-format
      // Chunks are padded to an even length, and the pad byte is not in the size.
      if (size & 1) std::fgetc(f);
      continue;
    }
    if (std::memcmp(chunk, "data", 4)) {
      if (std::fseek(f, size + (size & 1), SEEK_CUR) != 0) return path + ": truncated";
      continue;
    }
    // The format must be known by now, because the sample width and the checks below come from it.
    if (format == 0) return path + ": sound data before its format";
    if (channels != 1) return path + ": " + std::to_string(channels) + " channels (mono only)";
    if (rate < 1000 || rate > 384000) return path + ": sample rate " + std::to_string(rate) + " out of range";
    const bool pcm = format == 1 && (bits_ == 8 || bits_ == 16 || bits_ == 24 || bits_ == 32);
    float_ = format == 3 && bits_ == 32;
    if (!pcm && !float_) return path + ": unsupported sample format (PCM 8 to 32 bits or 32-bit float only)";
    width_ = bits_ / 8;
    rate_ = rate;
    // Streamed files leave the length open.
    wanted_ = size == 0xFFFFFFFF || size == 0 ? kOpenEnded : size;
    expected_ = size / static_cast<uint64_t>(width_);
    return {};
  }
}

size_t Reader::read(float* out, size_t n) {
  if (!file_ || ended_ || n == 0) return 0;
  // Never asks beyond the data chunk, so chunks after it are not taken for sound.
  const size_t want = static_cast<size_t>(std::min<uint64_t>(wanted_, static_cast<uint64_t>(n) * width_));
  bytes_.resize(want);
  // A read comes short only at the end; the odd bytes of a sample cut off there go.
  size_t got = 0;
  while (got < want) {
    const size_t r = std::fread(bytes_.data() + got, 1, want - got, file_.get());
    if (r == 0) break;
    got += r;
  }
  if (got < want) {
    ended_ = true;
    if (std::ferror(file_.get())) error_ = system_error(path_);
  }
  // An open-ended length is not counted down; such a file ends where the reading does.
  if (wanted_ != kOpenEnded) wanted_ -= got;
  if (wanted_ == 0) ended_ = true;
  const size_t samples = got / width_;
  // One loop a format, so that each is a plain loop the compiler vectorises.
  const unsigned char* bytes = bytes_.data();
  if (float_) {
    for (size_t i = 0; i < samples; ++i) {
      const uint32_t u = le32(bytes + 4 * i);
      // Copies the bits as they are; converting the integer would give its numeric value instead.
      std::memcpy(&out[i], &u, 4);
    }
  } else if (bits_ == 8) {
    // 8-bit samples are unsigned with silence at 128: 0 gives -1, 255 gives 127/128.
    for (size_t i = 0; i < samples; ++i) out[i] = (bytes[i] - 128) / 128.0f;
  } else if (bits_ == 16) {
    // The cast brings back the sign: bytes 00 80 are 0x8000, that is -32768, and give -1.
    for (size_t i = 0; i < samples; ++i) out[i] = static_cast<int16_t>(le16(bytes + 2 * i)) / 32768.0f;
  } else if (bits_ == 24) {
    for (size_t i = 0; i < samples; ++i) {
      const unsigned char* p = bytes + 3 * i;
      // The three bytes go into the top of a 32-bit word so that their sign bit becomes its sign
      // bit, then share the 32-bit scale: 00 00 40 gives 0.5.
      out[i] = static_cast<float>(static_cast<int32_t>(p[0] << 8 | p[1] << 16 | static_cast<uint32_t>(p[2]) << 24) /
                                  2147483648.0);
    }
  } else {
    for (size_t i = 0; i < samples; ++i)
      out[i] = static_cast<float>(static_cast<int32_t>(le32(bytes + 4 * i)) / 2147483648.0);
  }
  read_ += samples;
  return samples;
}

// A failed open leaves `out` untouched; after a failed read it holds the samples that came before
// the error.
std::string read(const std::string& path, Sound* out) {
  Reader reader;
  if (std::string error = reader.open(path); !error.empty()) return error;
  out->rate = reader.rate();
  out->samples.clear();
  std::vector<float> block(1 << 14);
  while (const size_t n = reader.read(block.data(), block.size()))
    out->samples.insert(out->samples.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
  return reader.error();
}

std::string write(const std::string& path, const Sound& sound) {
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) return system_error(path);
  const uint32_t bytes = static_cast<uint32_t>(sound.samples.size() * 2);
  const uint32_t rate = static_cast<uint32_t>(std::lround(sound.rate));
  unsigned char head[44];
  std::memcpy(head, "RIFF", 4);
  // The RIFF length leaves out its own first 8 bytes: 44 of header less 8 is 36, plus the data.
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
    // Clamping keeps louder samples from wrapping round in 16 bits: 1.5 is written as 32767, -1.5
    // as -32767.
    const float v = std::clamp(sound.samples[i], -1.0f, 1.0f);
    put16(&data[2 * i], static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767))));
  }
  if (std::fwrite(head, 1, 44, f.get()) != 44 || std::fwrite(data.data(), 1, bytes, f.get()) != bytes)
    return system_error(path);
  // Closed by hand because buffered bytes may fail to be written only here; release() keeps the
  // owner from closing the file again.
  if (std::fclose(f.release()) != 0) return system_error(path);
  return {};
}

}  // namespace wav
