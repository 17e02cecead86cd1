// How the machine keeps time with a host that sleeps: when the host sleeps
// and until when, when the machine runs ahead of it, when the line rests,
// and how far behind the host the machine keeps pace after a late wake.
//
// Principles of operation:
// - The machine's time moves only in the program's waits (wait_until,
//   delay), from one device event to the next; each event is handled at its
//   own time, however late the host woke.  The pacer decides how each wait
//   is spent and has the board advance; the board (PacedBoard) handles the
//   events.
// - On the virtual clock the machine's time is the clock's: a wait jumps to
//   the first thing ahead.
// - On the real clock the host wakes for a tick only when that tick may show
//   or send something (active()): a byte received has not had its tick yet,
//   bytes are going out, a key was pressed within kActiveSpan, or the last
//   two ticks changed the screen with no byte to explain it (a backlog being
//   shown).  Otherwise it sleeps until a descriptor is ready, a source's
//   deadline, the wait's own deadline, or the wall clock's next second (the
//   title clock), and the ticks it owes are then handled one by one, the
//   program running between them, before the host sleeps again.
// - Reception costs a wake per kLineRest, not one or two a character: the
//   ticks that show what the line brought run at once, the machine ahead of
//   the host (leads(): by kLineRest at most, and never while sending or
//   sounding), and the line then rests (rest_line()), unread and unwatched,
//   for kLineRest; what came meanwhile is taken at the line's pace from when
//   it may have come.  So at 50 characters a second and at the line's full
//   rate alike the host wakes once a rest.  The last few characters of a
//   burst that the lead's limit holds back are shown as soon as it allows.
// - A catch-up never compresses what the user hears or the TNC gets: when a
//   byte goes out or the beeper changes while the machine is behind, it
//   keeps pace (keep_pace()) from there, that far behind the host (the
//   slip), until things are quiet again.
#pragma once
#include <cstdint>

#include "platform/host/clock.h"
#include "platform/host/reactor.h"

namespace pc98 {

// The board as the pacer sees it.  Times are the machine's.
class PacedBoard {
 public:
  virtual int64_t now() const = 0;
  // The timer's tick period; 0 while the timer does not run.
  virtual int64_t tick_period() const = 0;
  // The next device event: a tick, the receiver taking a byte, a byte sent.
  virtual int64_t next_device_event() const = 0;
  // When the receiver may take the line's next byte, and when the byte in
  // the transmitter goes out; kNever: none.
  virtual int64_t next_byte_at() const = 0;
  virtual int64_t next_send_at() const = 0;
  // When the line has its next byte, as seen at `time` (the line's own).
  virtual int64_t line_ready_at(int64_t time) const = 0;
  // Handles the device events up to `time` and delivers what they raised;
  // a time not ahead only delivers.
  virtual void advance(int64_t time) = 0;
  // Gives up the time owed: the machine's time becomes `time`, nothing
  // happening in between.
  virtual void skip_to(int64_t time) = 0;
  // Whether the screen differs from the one last taken; `take` takes it.
  virtual bool screen_changed(bool take) = 0;
  // An interrupt handler is running.
  virtual bool in_interrupt() const = 0;

 protected:
  ~PacedBoard() = default;
};

class Pacer {
 public:
  // How long after a key was pressed or the beeper changed the host keeps
  // waking tick by tick.
  static constexpr int64_t kActiveSpan = host::kSecond;
  // A host that was away longer than this (suspended, say) gives up the
  // time it owes instead of catching it up.
  static constexpr int64_t kCatchUpLimit = 60 * host::kSecond;
  // After the host took a byte from the line it leaves the line unread this
  // long: what comes meanwhile is taken in one wake, the machine running
  // ahead of the host (at most this far) through the ticks that show it.
  // A stream of text then costs a wake every 40 ms, not one a character.
  static constexpr int64_t kLineRest = 40 * host::kMillisecond;

  // The board's time is the clock's when it starts.
  Pacer(host::Clock& clock, host::Reactor& reactor, PacedBoard& board);

  // What the board tells: the receiver took a byte, a byte went out, the
  // beeper changed, a key came, a tick is being handled.
  void received();
  void sent();
  void sounded();
  void key_pressed();
  void tick();

  // One wait: until `deadline` or the next device event, whichever is
  // first, with what the host brought meanwhile taken in and what became
  // due delivered.
  void wait_until(int64_t deadline);
  void run_until(int64_t deadline);
  // A counted delay of that many nanoseconds of host time.
  void delay(int64_t ns);

  // How far the machine's time is behind the host's, and a machine time as
  // the host's.
  int64_t slip() const { return slip_; }
  int64_t to_host(int64_t time) const { return time == host::kNever ? time : time + slip_; }
  // The host time until which the line rests; 0: it is watched.
  int64_t line_rest_until() const { return line_rest_until_; }
  // The line was read at host time `now`: a rest that is over ends.
  void line_read(int64_t now) {
    if (now >= line_rest_until_) line_rest_until_ = 0;
  }

 private:
  int64_t host_time() { return clock_.now() - slip_; }
  bool active();
  bool sending() const;   // bytes are going out
  bool sounding() const;  // the beeper changed a moment ago
  bool leads(int64_t target, int64_t host) const;
  void rest_line();
  void keep_pace();

  host::Clock& clock_;
  host::Reactor& reactor_;
  PacedBoard& board_;
  const bool virtual_;
  int64_t slip_ = 0;
  // When a byte was last sent, a key last came, the beeper last changed
  // (machine time), and how many ticks in a row changed the screen.
  int64_t last_sent_, last_key_, last_beep_;
  int screen_streak_ = 0;
  int64_t delay_target_ = 0;     // a real clock's counted delays owed so far
  int64_t line_rest_until_ = 0;  // host time; 0: the line is watched
  bool burst_end_shown_ = false;  // this rest's one wake for the end of a burst
  // Ticks still owed to the bytes received: a tick shows one.
  int ticks_to_show_ = 0;
  bool tick_was_owed_ = false;
};

}  // namespace pc98
