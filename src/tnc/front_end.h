// The TNC as the terminal sees it: command and converse modes, the transmit
// buffer with CTS by water marks, and the bytes back to the terminal at the
// line's byte rate.  What goes on the air, and what comes from it, is the
// business of an Air (air.h): the simulated band or the sound card.  Pure
// logic on one nanosecond time axis; it does no I/O and reads no clock.
// Every call says what time it is, and everything that happened by itself
// up to then is worked out at its own moment, so the results do not depend
// on how often the TNC is asked.
//
// The terminal's side, byte by byte:
//
//   ^C (03h)  command mode: "cmd:" on a new line; a transmission under way
//             keeps going out.
//   ^T (14h)  starts a transmission (from command mode too, which it
//             leaves for converse).  While one is still going out, the ^T
//             waits in the buffer: the transmitter then goes off at the
//             earlier ^D and straight on again.
//   ^D (04h)  ends the transmission once everything before it has gone
//             out.  Up to three 5Ch right after it are this TNC's end-mark
//             convention and are swallowed.
//   ^R (12h)  reset: the transmitter off at once, the buffer and the command
//             line being typed thrown away; the mode stays.
//
// Command mode: a line ended by CR (LF ignored, BS or DEL erase, ECHO
// echoes what is typed), upper or lower case.  Every answer line ends CR LF
// and a "cmd:" prompt follows, except after K.
//
//   MYCALL [CALL]       the operator's call sign (NOCALL)
//   RBAUD [RATE]        RTTY speed on the air, 10 to 300 baud (45.45)
//   SHIFT [HZ]          frequency shift, 50 to 1000 Hz (170)
//   MARK [HZ]           the mark tone, 300 to 3000 Hz (2125); the space
//                       tone is MARK + SHIFT
//   REVERSE [ON|OFF]    mark and space swapped (OFF)
//   USOS [ON|OFF]       unshift on space: receive falls back to letters
//                       after a space (ON)
//   AFC [OFF|ON|HZ]     the receiver finds a station within HZ of the
//                       tones (10 to 500; ON: as last set) and follows
//                       it; OFF: fixed tones (100)
//   NET [ON|OFF]        transmit on the tones the receiver tracked, to
//                       answer a station on his frequency (OFF)
//   SQUELCH [N]         signal quality, 0 to 100, below which nothing is
//                       printed; 0 prints noise too (45)
//   TXDELAY [MS]        transmitter on to the first character, 0 to 2000
//                       ms, filled with mark (150)
//   TXTAIL [MS]         last stop bit out to transmitter off, 0 to 1000 ms
//                       (50)
//   ECHO [ON|OFF]       echo of command-mode typing (ON)
//   DISPLAY             every setting, one a line, and TRACKED: the
//                       mark tone the receiver is tuned to now
//   TUNE [HZ]           moves the receiver to a station whose lower tone is
//                       HZ (300 to 3000), until a setting changes; without
//                       HZ the tone it is tuned to.  ?BAD where nothing
//                       tunes (the simulated band)
//   MAP                 the band map: each signal the receiver hears, a
//                       line "MARK Qnn CALL" (its lower tone, its quality,
//                       the last call heard in it), or "MAP EMPTY"
//   HELP                the command names
//   K or CONVERSE       converse mode
//
// Without a value a setting answers "MYCALL JA1ABC"; with one, "MYCALL was
// NOCALL".  An unknown command gets "?EH", a value out of range or not a
// call sign "?BAD", and so does a change the air cannot work with (the
// sound card: tones beyond what its sample rate carries, a shift narrower
// than the speed).
//
// Converse mode: text sent while a transmission is on goes into the buffer
// and out on the air at the air's pace; characters ITA2 cannot carry are
// dropped.  Text sent with no transmission on is ignored.  CTS is withheld
// while the buffer holds more than the high-water mark and given again
// below the low-water mark; bytes beyond the buffer's size are lost.  What
// the air hears is delivered in converse mode, CR LF ending each line; in
// command mode only answers reach the terminal.  Bytes to the terminal
// follow one another at the line's byte time.
//
// What the air has to tell of its device (the sound card lost and back)
// reaches the terminal in either mode as a line of its own, "*** TEXT".
//
// The air record: the transmitter going on and off and every line sent and
// heard, with its time, in a bounded queue (oldest dropped) to be taken.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "tnc/air.h"

namespace tnc {

struct Config {
  uint64_t seed = 1;  // the simulated band's
  Settings settings;
  size_t buffer_size = 1024;
  size_t high_water = 512;  // CTS off above this many bytes buffered
  size_t low_water = 128;   // and on again below this many
  int64_t byte_ns = 8'333'333;  // 1200 bit/s, ten bits a byte
};

struct AirEvent {
  enum class Kind { kTransmitterOn, kSent, kTransmitterOff, kHeard };
  Kind kind;
  int64_t begin, end;  // a line: from its first character's start to its last one's end
  std::string text;    // a line without its line end; "ABORTED" for a reset's off
};

struct Stats {
  uint64_t dropped = 0;       // characters ITA2 cannot carry
  uint64_t lost = 0;          // bytes that found the buffer full
  uint64_t ignored = 0;       // text with no transmission on
  uint64_t taken = 0;         // characters the air has taken to send
  uint64_t end_marks = 0;     // ^D 5Ch 5Ch 5Ch seen complete
  uint64_t output_lost = 0;   // bytes for the terminal that found its queue full
  uint64_t events_lost = 0;   // air events pushed out of the record
};

class FrontEnd : private AirClient {
 public:
  enum class Mode { kCommand, kConverse };

  FrontEnd(const Config& config, std::unique_ptr<Air> air);
  FrontEnd(const FrontEnd&) = delete;
  FrontEnd& operator=(const FrontEnd&) = delete;

  // What the terminal sends, at `now` (never earlier than the last call).
  void from_terminal(int64_t now, uint8_t byte);
  // The next byte for the terminal if one has arrived by `now`.
  bool to_terminal(int64_t now, uint8_t* byte);
  bool cts(int64_t now);
  // Works out everything up to `now`; the calls above do it first.
  void advance(int64_t now);
  // When something next changes by itself (a byte arriving, the air
  // moving); kNever when nothing will.  A time not after `now` means
  // advance() has work to do.
  int64_t next_event(int64_t now) const;
  // When to_terminal() will have a byte: `now` while one is there, kNever
  // while none is on its way.
  int64_t output_ready_at(int64_t now) const;

  bool take_air_event(AirEvent* event);
  // "12.345 TX-ON", "12.345 TX CQ CQ DE JA1ABC", "20.000 TX-OFF",
  // "25.000 RX JA1ABC DE JH1XYZ JH1XYZ K": the end time, in seconds.
  static std::string format_event(const AirEvent& event);

  // The line's byte time, as the terminal's port is set.
  void set_byte_time(int64_t ns) { byte_ns_ = ns > 0 ? ns : byte_ns_; }

  Air& air() { return *air_; }
  const Air& air() const { return *air_; }
  Mode mode() const { return mode_; }
  bool transmitting() const { return keyed_; }
  size_t buffered() const { return buffer_count_; }
  const Settings& settings() const { return settings_; }
  const std::string& mycall() const { return settings_.mycall; }
  double rtty_baud() const { return settings_.baud; }
  int shift() const { return settings_.shift_hz; }
  // The host's tuning keys, as TUNE and AFC would do them.
  bool tune(int64_t now, int mark_hz);
  int tracked_mark_hz() const { return air_->tracked_mark_hz(settings_); }
  bool afc() const { return settings_.afc; }
  void set_afc(int64_t now, bool on);
  const Stats& stats() const { return stats_; }

 private:
  struct Out {
    int64_t at;
    uint8_t byte;
  };
  struct LineBuilder {
    std::string text;
    int64_t begin = 0;
  };

  // The air's calls.
  Next next_byte(int64_t at, uint8_t* byte) override;
  void not_carried() override { ++stats_.dropped; }
  bool transmitter_off(int64_t at) override;
  void sent(int64_t begin, int64_t end, int ch) override;
  void heard(int64_t begin, int64_t end, int ch) override;
  void tell(int64_t at, const std::string& text) override { reply(at, "\r\n*** " + text + "\r\n"); }

  void command_byte(int64_t now, uint8_t byte);
  void execute(int64_t now, const std::string& line);
  void reply(int64_t now, const std::string& text);
  void enter_converse(int64_t now);
  void key_on(int64_t at);
  void reset_transmission(int64_t now);
  void push(uint8_t byte);
  uint8_t pop();
  void update_cts();
  void character(int64_t at, int64_t begin, int ch, LineBuilder* line, AirEvent::Kind kind);
  void flush_line(int64_t at, LineBuilder* line, AirEvent::Kind kind);
  void record(AirEvent::Kind kind, int64_t begin, int64_t end, std::string text);

  Settings settings_;
  size_t high_water_, low_water_;
  int64_t byte_ns_;
  std::unique_ptr<Air> air_;

  Mode mode_ = Mode::kCommand;
  std::string command_;
  int end_mark_left_ = 0;

  // Transmit buffer: a ring of bytes, ^T and ^D kept as markers.
  std::vector<uint8_t> buffer_;
  size_t buffer_head_ = 0, buffer_count_ = 0;
  bool cts_ = true;
  bool keyed_ = false;  // from ^T until the air's transmitter is off

  LineBuilder sent_, heard_;
  std::deque<Out> out_;
  int64_t last_out_at_ = 0;
  std::deque<AirEvent> events_;
  Stats stats_;
};

}  // namespace tnc
