// WAV files of sound for the modem tool and the benchmarks: mono PCM of
// 8, 16, 24 or 32 bits or 32-bit float in, 16-bit PCM out.  Errors are
// values: an empty text is success.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace wav {

struct Sound {
  double rate = 8000;
  std::vector<float> samples;  // -1 to 1
};

// A WAV file read a block at a time, so that an hour's recording needs no
// more memory than a block.
class Reader {
 public:
  // Opens FILE and reads its header; "" or what went wrong.
  std::string open(const std::string& path);
  double rate() const { return rate_; }
  // Up to n samples into out; 0 at the end of the sound data, or on an
  // error (error() says which).
  size_t read(float* out, size_t n);
  // "" or the read error that ended the data.
  const std::string& error() const { return error_; }
  // Whether the data ended short of the length its header gives (a file
  // cut off while it was recorded or copied); known at the end.
  bool truncated() const { return wanted_ != kOpenEnded && wanted_ > 0 && error_.empty() && ended_; }
  // Samples read so far, and those the header promises (0: not said).
  uint64_t samples_read() const { return read_; }
  uint64_t samples_expected() const { return wanted_ == kOpenEnded ? 0 : expected_; }

 private:
  static constexpr uint64_t kOpenEnded = UINT64_MAX;
  struct Closer {
    void operator()(FILE* f) const { std::fclose(f); }
  };

 public:
  using File = std::unique_ptr<FILE, Closer>;

 private:
  File file_;
  std::string path_, error_;
  double rate_ = 0;
  int bits_ = 0, width_ = 0;
  bool float_ = false, ended_ = false;
  uint64_t wanted_ = 0;  // bytes of data still to come
  uint64_t expected_ = 0, read_ = 0;
  std::vector<unsigned char> bytes_;
};

// Reads FILE whole into *out; returns "" or what went wrong.
std::string read(const std::string& path, Sound* out);
// Writes 16-bit PCM; returns "" or what went wrong.
std::string write(const std::string& path, const Sound& sound);

}  // namespace wav
