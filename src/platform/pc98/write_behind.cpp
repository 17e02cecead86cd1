/*
 * Holds the bytes a failed write left over in a ring buffer and feeds them to the file later.
 * keep() opens an episode, add() extends it, and both append through put(); retry() drains the
 * ring from head_, and abandon() makes a last attempt before dropping the rest. An episode lasts
 * while count_ or gap_ is above zero, and the caller must send later writes through add()
 * meanwhile, or they would overtake the waiting ones.
 */
#include "platform/pc98/write_behind.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/host/notices.h"

namespace pc98 {

bool WriteBehind::keeps_for(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG || error == EIO;
}

void WriteBehind::keep(const uint8_t* data, size_t n, int error) {
  if (!waiting()) {
    error_ = error;
    caught_up_ = 0;
    episode_lost_ = 0;
    host::post_notice("cannot write " + name_ + " (" + std::strerror(error) +
                      "): keeping the text, up to 1 MiB, and trying again every few seconds");
  }
  put(data, n);
}

void WriteBehind::add(const uint8_t* data, size_t n) { put(data, n); }

void WriteBehind::put(const uint8_t* data, size_t n) {
  if (!ring_) ring_.reset(new (std::nothrow) uint8_t[kLimit]);
  // Once bytes are given up, the later ones are too, until the mark of the
  // gap is in place: nothing lands out of order.
  const size_t room = ring_ && gap_ == 0 ? kLimit - count_ : 0;
  const size_t taken = n < room ? n : room;
  for (size_t i = 0; i < taken; ++i) ring_[(head_ + count_ + i) % kLimit] = data[i];
  count_ += taken;
  if (taken == n) return;
  // gap_ is still 0 only for the first bytes given up, so the notice appears once per gap.
  if (gap_ == 0)
    host::post_notice(name_ + ": 1 MiB is waiting for room; what comes now is lost, and counted");
  gap_ += n - taken;
  lost_ += n - taken;
}

bool WriteBehind::retry(int fd) {
  if (!waiting()) return true;
  for (;;) {
    while (count_ > 0) {
      // A write stops at the physical end of the ring: with head_ 100 bytes before it and 300
      // waiting, this writes 100, then 200 from index 0.
      const size_t run = count_ < kLimit - head_ ? count_ : kLimit - head_;
      const ssize_t n = ::write(fd, &ring_[head_], run);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n < 0) error_ = errno;
        return false;
      }
      head_ = (head_ + static_cast<size_t>(n)) % kLimit;
      count_ -= static_cast<size_t>(n);
      caught_up_ += static_cast<uint64_t>(n);
    }
    if (gap_ == 0) break;
    // Where the given-up bytes would have been, a line that says so.
    char mark[160];
    const int length = std::snprintf(mark, sizeof mark, "\r\n*** %llu bytes lost here (%s) ***\r\n",
                                     static_cast<unsigned long long>(gap_), std::strerror(error_));
    episode_lost_ += gap_;
    // Cleared before put(), which takes nothing while gap_ is above zero. The mark then goes out
    // on the next round of the outer loop.
    gap_ = 0;
    put(reinterpret_cast<const uint8_t*>(mark), static_cast<size_t>(length));
  }
  std::string text = name_ + " written again: " + std::to_string(caught_up_) + " bytes caught up";
  if (episode_lost_ > 0) text += ", " + std::to_string(episode_lost_) + " bytes lost";
  host::post_notice(text);
  head_ = 0;
  episode_lost_ = 0;
  return true;
}

void WriteBehind::abandon(int fd) {
  if (retry(fd)) return;
  const uint64_t never = count_ + gap_ + episode_lost_;
  lost_ += count_;
  episode_lost_ = 0;
  count_ = 0;
  gap_ = 0;
  host::post_notice(name_ + " is incomplete: " + std::to_string(never) + " bytes never written (" +
                    std::strerror(error_) + ")");
}

}  // namespace pc98
