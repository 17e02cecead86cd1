// What the lines on a file descriptor (serial device, TCP, pty) share: the
// receive and send buffers, the non-blocking reads and writes in pump(), and
// losing the descriptor and getting it back.
//
//   receive  RxBuffer, 64 KiB of bytes with their error flags.  pump() reads
//            only as much as fits; while it is full the kernel keeps the
//            rest, and wait_fd() gives -1 so that a readable descriptor
//            cannot wake the machine over and over.  Nothing is dropped.
//            Each byte can be taken from the time it came by: the time of
//            the pump that read it, or for bytes read together from a line
//            with a known rate, the last at that time and each one before it
//            a character time earlier (but not before the pump before), as
//            the line can bring them no faster.  A machine that catches up
//            after a late wake sees the bytes no sooner than they came, and
//            at the pace they came.
//   send     send() writes at once; what the kernel will not take yet waits
//            in TxBuffer (16 KiB) and goes out in the next pumps, which
//            next_event() asks for every 10 ms while anything waits.  A byte
//            sent while TxBuffer is full or the line is down is dropped and
//            counted: the device is not taking anything.
//   down     a read that gives EOF or an error other than EAGAIN, or a write
//            error, closes the descriptor; fault() says why, and from
//            retry_at() on pump() calls reconnect() until it attaches a new
//            descriptor.  What was received before stays readable.  Both
//            the loss and the return are notices ("line lost: ...", "line
//            back: NAME (lost at HH:MM:SS, back at HH:MM:SS, N s)"), and the
//            status line says the line is down meanwhile.
#pragma once
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host/clock.h"
#include "platform/host/line.h"

namespace host {

// A bounded FIFO of received bytes, each with its kLine*Error flags.
class RxBuffer {
 public:
  static constexpr size_t kSize = 64 * 1024;  // a power of two
  size_t count() const { return head_ - tail_; }
  size_t room() const { return kSize - count(); }
  // Bytes put and taken so far.
  size_t put_count() const { return head_; }
  size_t taken_count() const { return tail_; }
  void put(uint8_t byte, uint8_t errors) {
    if (room() == 0) return;  // pump() reads only what fits; this is a guard
    bytes_[head_ % kSize] = byte;
    errors_[head_ % kSize] = errors;
    ++head_;
  }
  bool take(uint8_t* byte, uint8_t* errors) {
    if (head_ == tail_) return false;
    *byte = bytes_[tail_ % kSize];
    *errors = errors_[tail_ % kSize];
    ++tail_;
    return true;
  }

 private:
  std::array<uint8_t, kSize> bytes_{};
  std::array<uint8_t, kSize> errors_{};
  size_t head_ = 0, tail_ = 0;  // free-running; the difference is the count
};

// A bounded FIFO of bytes waiting for the kernel.
class TxBuffer {
 public:
  static constexpr size_t kSize = 16 * 1024;  // a power of two
  size_t count() const { return head_ - tail_; }
  bool put(uint8_t byte) {
    if (count() == kSize) return false;
    bytes_[head_++ % kSize] = byte;
    return true;
  }
  // The longest run of waiting bytes that lies in one piece.
  const uint8_t* run(size_t* length) const {
    const size_t at = tail_ % kSize;
    *length = count() < kSize - at ? count() : kSize - at;
    return &bytes_[at];
  }
  void drop(size_t n) { tail_ += n; }
  void clear() { tail_ = head_; }

 private:
  std::array<uint8_t, kSize> bytes_{};
  size_t head_ = 0, tail_ = 0;
};

class FdLine : public Line {
 public:
  ~FdLine() override;
  FdLine(const FdLine&) = delete;
  FdLine& operator=(const FdLine&) = delete;

  bool receive(int64_t now, uint8_t* byte, uint8_t* errors) override;
  void send(int64_t now, uint8_t byte) override;
  void pump(int64_t now) override;
  int wait_fd() const override;
  int64_t receive_ready_at(int64_t now) const override;
  int64_t next_event(int64_t now) const override;
  std::string fault() const override { return fault_; }

  bool up() const { return fd_ >= 0; }
  // Bytes that could not be sent (buffer full or line down).
  uint64_t dropped() const { return dropped_; }

 protected:
  static constexpr int64_t kFlushRetry = 10 * kMillisecond;

  FdLine() = default;
  int fd() const { return fd_; }
  // The line is up on `fd` (taken over; closed by the line).
  void attach(int fd);
  // How the line is named in fault texts, and how long after a loss (and
  // between failed tries) reconnect() is called; kNever: never.
  void set_name(const std::string& name) { name_ = name; }
  const std::string& name() const { return name_; }
  void set_retry_period(int64_t period) { retry_period_ = period; }
  // The line is down: close the descriptor, forget unsent bytes, and say
  // "NAME: WHY" in fault().
  void lose(int64_t now, const std::string& why);
  // When pump() next calls reconnect(), while the line is down.
  void set_retry_at(int64_t at) { retry_at_ = at; }
  int64_t retry_at() const { return retry_at_; }
  void set_fault(const std::string& why) { fault_ = name_ + ": " + why; }
  void put_received(uint8_t byte, uint8_t errors) { rx_.put(byte, errors); }
  // The line's rate, for the times of bytes read together (0: unknown).
  void set_character_time(int64_t ns) { character_time_ = ns; }

  // Turns `n` bytes read from the descriptor into received bytes (at most
  // one each); the default takes them as they are.
  virtual void decode(const uint8_t* data, size_t n);
  // Writes what it can without blocking; as write(2).
  virtual ssize_t write_some(const uint8_t* data, size_t n);
  // Called by pump() from retry_at() on while down; calls attach() when the
  // line is back.  Unless it sets another time, the next try comes one
  // retry period later.
  virtual void reconnect(int64_t /*now*/) {}
  // What a read of 0 bytes means on this descriptor.
  virtual const char* eof_text() const { return "closed by the other end"; }

 private:
  // The bytes put before `end` (RxBuffer's put count) came by `at`.
  struct Arrival {
    size_t end;
    int64_t at;
  };
  static constexpr size_t kArrivals = 64;  // a power of two

  void flush(int64_t now);
  void mark_arrival(int64_t now, int64_t previous_pump);
  void add_mark(size_t end, int64_t at);
  // When the next byte to take came; kNever when none is buffered.
  int64_t next_arrival();

  int fd_ = -1;
  RxBuffer rx_;
  std::array<Arrival, kArrivals> arrivals_{};
  size_t arrival_head_ = 0, arrival_tail_ = 0;
  size_t marked_ = 0;  // the put count the newest mark ends at
  TxBuffer tx_;
  std::string name_;
  std::string fault_;
  int64_t retry_period_ = kNever;
  int64_t retry_at_ = kNever;
  // A line lost after it was up: when, for the notice when it is back.
  int64_t down_since_ = kNever;
  int64_t pumped_at_ = 0;
  int64_t character_time_ = 0;
  std::string lost_at_text_;
  std::string status_before_;
  uint64_t dropped_ = 0;
};

// "strerror(errno)" as a string, for messages.
std::string errno_text(int error);

}  // namespace host
