/*
 * Moves bytes between a non-blocking descriptor and two ring buffers, and carries the line over
 * losses. pump() retries a lost descriptor, flushes waiting bytes, reads through decode() and then
 * gives the new bytes arrival marks, which receive() consults before it hands a byte out. Failed
 * reads and writes end in lose() and a recovery in attach(); only these two change fd_, and
 * attach() uses the time and status that lose() saved.
 */
#include "platform/host/fd_line.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/host/notices.h"

namespace host {

std::string errno_text(int error) { return std::strerror(error); }

FdLine::~FdLine() {
  if (fd_ >= 0) ::close(fd_);
}

// There is no time argument: pumped_at_ serves instead, as pump() sets it before it calls
// reconnect(). Without an earlier loss down_since_ is kNever, so a first attach posts nothing.
void FdLine::attach(int fd) {
  fd_ = fd;
  fault_.clear();
  retry_at_ = kNever;
  if (down_since_ != kNever) {
    // Half a second is added to round to the nearest second: 2.6 s down gives 3, 2.4 s gives 2.
    const int64_t seconds = (pumped_at_ - down_since_ + kSecond / 2) / kSecond;
    const std::string back_at = time_of_day();
    post_notice("line back: " + name_ + " (" +
                (back_at.empty() ? "" : "lost at " + lost_at_text_ + ", back at " + back_at + ", ") +
                std::to_string(seconds) + " s)");
    post_status(StatusItem::kLine, status_before_);
    down_since_ = kNever;
  }
}

void FdLine::lose(int64_t now, const std::string& why) {
  const bool was_up = fd_ >= 0;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  tx_.clear();
  set_fault(why);
  retry_at_ = retry_period_ == kNever ? kNever : now + retry_period_;
  // A failed retry that ends here again must not overwrite the time and status saved at the first
  // loss.
  if (was_up && down_since_ == kNever) {
    down_since_ = now;
    lost_at_text_ = time_of_day();
    status_before_ = current_status(StatusItem::kLine);
    post_notice("line lost: " + fault_ + (retry_period_ == kNever ? "" : "; trying to get it back"));
    post_status(StatusItem::kLine, name_ + " down since " + lost_at_text_);
  }
}

void FdLine::mark_arrival(int64_t now, int64_t previous_pump) {
  const size_t end = rx_.put_count();
  if (end == marked_) return;  // nothing new
  if (character_time_ > 0) {
    // Example in ms: now 100, character time 1, 10 bytes marked, 13 put. Byte 11 gets 98, byte 12
    // gets 99, and the last mark gives byte 13 100. Had the previous pump been at 98, byte 11
    // would share byte 12's mark.
    for (size_t before = marked_ + 1; before < end; ++before) {
      const int64_t by = now - static_cast<int64_t>(end - before) * character_time_;
      if (by > previous_pump) add_mark(before, by);
    }
  }
  marked_ = end;
  add_mark(end, now);
}

void FdLine::add_mark(size_t end, int64_t now) {
  if (arrival_head_ - arrival_tail_ == kArrivals) {
    // No room for another mark: the newest one takes these bytes too, which
    // only makes them a little later.
    arrivals_[(arrival_head_ - 1) % kArrivals] = {end, now};
    return;
  }
  arrivals_[arrival_head_++ % kArrivals] = {end, now};
}

int64_t FdLine::next_arrival() {
  if (rx_.count() == 0) return kNever;
  while (arrival_head_ != arrival_tail_ && arrivals_[arrival_tail_ % kArrivals].end <= rx_.taken_count())
    ++arrival_tail_;
  // Buffered bytes with no mark left over them may be taken at once, hence -kNever.
  return arrival_head_ != arrival_tail_ ? arrivals_[arrival_tail_ % kArrivals].at : -kNever;
}

bool FdLine::receive(int64_t now, uint8_t* byte, uint8_t* errors) {
  if (next_arrival() > now) return false;
  return rx_.take(byte, errors);
}

int64_t FdLine::receive_ready_at(int64_t now) const {
  if (rx_.count() == 0) return kNever;
  // The oldest mark still covering a byte; marks are dropped as bytes go.
  for (size_t i = arrival_tail_; i != arrival_head_; ++i) {
    const Arrival& mark = arrivals_[i % kArrivals];
    if (mark.end > rx_.taken_count()) return std::max(now, mark.at);
  }
  return now;
}

void FdLine::send(int64_t now, uint8_t byte) {
  if (fd_ < 0 || !tx_.put(byte)) {
    ++dropped_;
    return;
  }
  flush(now);
}

void FdLine::flush(int64_t now) {
  while (fd_ >= 0 && tx_.count() > 0) {
    size_t length;
    const uint8_t* data = tx_.run(&length);
    const ssize_t n = write_some(data, length);
    if (n > 0) {
      tx_.drop(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;  // the kernel is full; the next pump goes on
    } else {
      // A write of 0 bytes sets no errno, so it is reported as EIO; repeating it could loop
      // without end.
      const int error = n < 0 ? errno : EIO;
      lose(now, "write failed: " + errno_text(error));
      return;
    }
  }
}

void FdLine::pump(int64_t now) {
  // Saved before pumped_at_ moves on, as mark_arrival() spreads bytes no further back than this.
  const int64_t previous = pumped_at_;
  pumped_at_ = now;
  if (fd_ < 0) {
    if (now < retry_at_) return;
    const int64_t before = retry_at_;
    reconnect(now);
    if (fd_ < 0) {
      // An unchanged retry_at_ means reconnect() chose no time itself; left in the past, it would
      // cause a try on every pump.
      if (retry_at_ == before)
        retry_at_ = retry_period_ == kNever ? kNever : now + retry_period_;
      return;
    }
  }
  flush(now);
  uint8_t chunk[4096];
  // A byte read gives at most one received byte (a mark gives one for
  // three), so reading no more than the room left keeps every byte.
  while (fd_ >= 0 && rx_.room() > 0) {
    const size_t want = rx_.room() < sizeof chunk ? rx_.room() : sizeof chunk;
    const ssize_t n = ::read(fd_, chunk, want);
    if (n > 0) {
      decode(chunk, static_cast<size_t>(n));
      if (static_cast<size_t>(n) < want) break;  // drained for now
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      lose(now, n == 0 ? std::string(eof_text()) : "read failed: " + errno_text(errno));
    }
  }
  // Also reached after a loss, so bytes read just before an EOF still get their times.
  mark_arrival(now, previous);
}

int FdLine::wait_fd() const { return rx_.room() > 0 ? fd_ : -1; }

int64_t FdLine::next_event(int64_t now) const {
  if (fd_ < 0) return retry_at_;
  return tx_.count() > 0 ? now + kFlushRetry : kNever;
}

void FdLine::decode(const uint8_t* data, size_t n) {
  for (size_t i = 0; i < n; ++i) rx_.put(data[i], 0);
}

ssize_t FdLine::write_some(const uint8_t* data, size_t n) { return ::write(fd_, data, n); }

}  // namespace host
