#include "platform/pc98/pacer.h"

#include <algorithm>

namespace pc98 {

Pacer::Pacer(host::Clock& clock, host::Reactor& reactor, PacedBoard& board)
    : clock_(clock),
      reactor_(reactor),
      board_(board),
      virtual_(clock.is_virtual()),
      last_sent_(clock.now() - kActiveSpan),
      last_key_(last_sent_),
      last_beep_(last_sent_) {}

void Pacer::received() {
  if (virtual_) return;
  ++ticks_to_show_;
  rest_line();
}

void Pacer::sent() {
  last_sent_ = board_.now();
  keep_pace();
}

void Pacer::sounded() {
  last_beep_ = board_.now();
  keep_pace();
}

void Pacer::key_pressed() { last_key_ = board_.now(); }

void Pacer::tick() {
  // What changed on the screen since the last tick is counted to it, unless
  // a received byte explains it (that tick was owed to one); only a real
  // host's sleep asks (a virtual clock never sleeps).
  if (virtual_) return;
  const bool changed = board_.screen_changed(true);
  screen_streak_ = changed && !tick_was_owed_ ? screen_streak_ + 1 : 0;
  tick_was_owed_ = ticks_to_show_ > 0;
  if (ticks_to_show_ > 0) --ticks_to_show_;
}

bool Pacer::active() {
  // The next tick may show or send something: a byte received has not had
  // its tick yet, bytes are going out, a key was pressed or the beeper
  // sounded a moment ago, or the screen changed at this tick and the one
  // before with no byte to explain it (a backlog being shown).
  if (sounding()) return true;  // a Morse cue keeps its pace
  if (!board_.tick_period()) return false;
  return ticks_to_show_ > 0 || sending() || board_.now() - last_key_ < kActiveSpan ||
         (screen_streak_ > 0 && board_.screen_changed(false));
}

bool Pacer::sending() const { return board_.now() - last_sent_ <= 3 * board_.tick_period(); }

bool Pacer::sounding() const { return board_.now() - last_beep_ < kActiveSpan; }

bool Pacer::leads(int64_t target, int64_t host) const {
  // While the ticks that show the bytes received have not all come, or the
  // line holds a byte that came by now (for the receiver to take at its pace).
  const bool receiving =
      ticks_to_show_ > 0 || (board_.next_byte_at() != host::kNever && board_.line_ready_at(host) <= host);
  // Only reception: what goes out and what sounds keep the host's pace.
  if (!board_.tick_period() || !receiving) return false;
  return !sending() && !sounding() && target - host <= kLineRest;
}

void Pacer::rest_line() {
  if (!line_rest_until_) burst_end_shown_ = false;  // a rest begins
  line_rest_until_ = clock_.now() + kLineRest;
}

void Pacer::keep_pace() {
  // A host that merely woke a little late is not behind.
  static constexpr int64_t kLate = 10 * host::kMillisecond;
  static constexpr int64_t kMaxSlip = 5 * host::kSecond;
  if (virtual_) return;
  const int64_t behind = host_time() - board_.now();
  if (behind > kLate) slip_ = std::min(slip_ + behind, kMaxSlip);
}

void Pacer::wait_until(int64_t deadline) {
  const int64_t now = board_.now();
  const int64_t target = std::min(deadline, board_.next_device_event());
  if (virtual_) {
    // The clock is the machine's: it jumps to the first thing ahead.
    board_.advance(std::min(target, reactor_.run_until(target)));
    return;
  }
  const bool quiet = !active();
  if (quiet) slip_ = 0;  // what is owed may be caught up at once
  int64_t host = host_time();
  if (host - now > kCatchUpLimit) {
    board_.skip_to(host);
    return;
  }
  if (target > host && leads(target, host)) {
    // What the line brought is shown now, ahead of the host, instead of a
    // sleep later: the line is not read again before the machine's time.
    board_.advance(target);
    return;
  }
  if (target > host) {
    // Caught up: the host sleeps.  While nothing moves, the ticks can wait
    // until something the user sees may change.
    int64_t wake = target;
    if (quiet) {
      int64_t byte = board_.next_byte_at();
      if (byte != host::kNever && line_rest_until_) byte = std::max(byte, line_rest_until_ - slip_);
      wake = std::min({deadline, board_.next_send_at(), byte, clock_.next_wall_second() - slip_});
    } else if (!burst_end_shown_ && ticks_to_show_ > 0 && ticks_to_show_ * board_.tick_period() <= kLineRest &&
               leads(target, target - kLineRest)) {
      // Only the lead's limit holds back the last of what the line brought
      // (the end of a burst): once a rest, the host wakes when the limit
      // allows the tick that shows the last of it, not a rest later.  A
      // longer backlog waits for the rest's end, or the host would wake
      // tick by tick through it.
      burst_end_shown_ = true;
      wake = target + (ticks_to_show_ - 1) * board_.tick_period() - kLineRest;
    }
    host = reactor_.run_until(to_host(wake)) - slip_;
  }
  board_.advance(std::min(target, host));
}

void Pacer::run_until(int64_t deadline) {
  while (board_.now() < deadline) wait_until(deadline);
}

void Pacer::delay(int64_t ns) {
  const int64_t now = board_.now();
  if (virtual_) {
    run_until(now + ns);
    return;
  }
  // On the real clock short delays are owed and paid in one wait once they
  // add up to a millisecond, so a run of port delays costs no system calls.
  // An interrupt handler's port delays are part of its few microseconds on
  // the chip: they are not owed, or every tick would cost a second wake.
  if (board_.in_interrupt() && ns < host::kMillisecond) {
    board_.advance(now);
    return;
  }
  delay_target_ = std::max(delay_target_, now) + ns;
  if (delay_target_ - now < host::kMillisecond) {
    board_.advance(now);
    return;
  }
  run_until(delay_target_);
}

}  // namespace pc98
