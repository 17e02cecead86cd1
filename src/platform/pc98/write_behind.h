// What a disk would not take, kept for one file until it has room again.
//
// A write that fails for want of room (ENOSPC, EDQUOT, EFBIG) or with an
// I/O error does not lose its bytes: they are kept, up to kLimit, in the
// order written, and every later write goes after them, so the file never
// has a hole or bytes out of order.  retry() writes what is kept; once all
// of it is out and bytes had to be given up past the limit, a line saying
// how many is written where they would have been.
//
// Each change the operator should know of is a notice (notices.h): the
// first failure, the limit reached, the file caught up again, bytes that
// never reached it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace pc98 {

class WriteBehind {
 public:
  static constexpr size_t kLimit = 1 << 20;

  explicit WriteBehind(std::string name) : name_(std::move(name)) {}

  // The error of a write(2) that keeps its bytes here.
  static bool keeps_for(int error);
  // After a write that failed with `error`, `n` bytes from `data` wait.
  void keep(const uint8_t* data, size_t n, int error);
  // A new write while bytes wait: after them.
  void add(const uint8_t* data, size_t n);
  // Writes what waits to `fd`; true once nothing waits any more.
  bool retry(int fd);
  // The file is closed: what waits is tried once more, then given up.
  void abandon(int fd);

  bool waiting() const { return count_ > 0 || gap_ > 0; }
  size_t kept() const { return count_; }
  uint64_t lost() const { return lost_; }  // bytes given up, over the file's life

 private:
  void put(const uint8_t* data, size_t n);
  bool write_mark(int fd);

  std::string name_;
  std::unique_ptr<uint8_t[]> ring_;
  size_t head_ = 0, count_ = 0;
  uint64_t gap_ = 0;   // bytes given up after the kept ones, not yet marked
  uint64_t lost_ = 0;
  int error_ = 0;
  uint64_t caught_up_ = 0;     // bytes written by retries since the first failure
  uint64_t episode_lost_ = 0;  // bytes given up since then and already marked
};

}  // namespace pc98
