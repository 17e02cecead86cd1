// The air behind the TNC's front end: where a transmission goes and where
// received characters come from.  Two implementations: the simulated band
// (band_air.h) and the sound card with the RTTY modem (sound_air.h).  The
// front end (front_end.h) owns the terminal's side and the transmit buffer;
// an air only keys, sends what it is handed and reports what it hears, all
// on the front end's nanosecond time axis.
//
// The conversation, from the air's side:
//   key_on(at)       a transmission starts: the transmitter goes on now,
//                    and the air asks the front end for bytes with
//                    next_byte() at its own pace.
//   next_byte()      kByte: a character to send; kIdle: nothing is
//                    buffered now (idle on the air, ask again); kEnd: the
//                    transmission ends after what was sent.  The air then
//                    finishes (what is on its way, a tail) and calls
//                    transmitter_off() at the moment the transmitter is
//                    off; true from it means another transmission follows
//                    at once, as if key_on() had been called then.
//   abort(at)        the transmitter off at once, nothing more sent; no
//                    transmitter_off() follows.
//   sent(), heard()  a character on the air, as a receiver prints it, with
//                    the times of its first and its last bit.
//   tell()           what the operator must know of the air's device (lost,
//                    back), for the TNC to say to its terminal.
#pragma once
#include <cstdint>
#include <string>

#include "platform/host/clock.h"

namespace tnc {

using host::kNever;

// What the command language sets.
struct Settings {
  std::string mycall = "NOCALL";
  double baud = 45.45;
  int shift_hz = 170;
  int mark_hz = 2125;
  bool reverse = false;
  bool usos = true;      // back to letters after a space on receive
  bool afc = true;       // the receiver finds and follows a signal near the tones
  int afc_hz = 100;      // how far from them it looks
  bool net = false;      // transmit on the tones the receiver has tracked
  int squelch = 45;      // signal quality in percent below which nothing prints
  int txdelay_ms = 150;  // transmitter on to the first character
  int txtail_ms = 50;    // last stop bit out to transmitter off
  bool echo = true;      // of command-mode typing
};

class AirClient {
 public:
  enum class Next { kByte, kIdle, kEnd };
  virtual Next next_byte(int64_t at, uint8_t* byte) = 0;
  // A byte handed over that ITA2 cannot carry: not sent.
  virtual void not_carried() = 0;
  virtual bool transmitter_off(int64_t at) = 0;
  virtual void sent(int64_t begin, int64_t end, int ch) = 0;
  virtual void heard(int64_t begin, int64_t end, int ch) = 0;
  virtual void tell(int64_t at, const std::string& text) = 0;

 protected:
  ~AirClient() = default;
};

class Air {
 public:
  virtual ~Air() = default;
  // The front end hands itself over before anything else.
  void attach(AirClient* client) { client_ = client; }
  // Empty when the air can work with these settings, else why not; the
  // front end refuses a change it cannot ("?BAD").
  virtual std::string check(const Settings& /*settings*/) const { return {}; }
  // The settings at the start and after every change.
  virtual void configure(int64_t at, const Settings& settings) = 0;
  virtual void key_on(int64_t at) = 0;
  virtual void abort(int64_t at) = 0;
  // The front end entered converse mode.
  virtual void on_converse(int64_t /*at*/) {}
  // Works out everything up to `now`, calling the client as it goes.
  virtual void advance(int64_t now) = 0;
  // When advance() next has work by itself; kNever when nothing will.
  virtual int64_t next_event() const = 0;
  // A descriptor that becomes readable when the air has news (-1: none).
  virtual int wait_fd() const { return -1; }
  // The mark tone the receiver is tuned to now (with AFC, where it found
  // the station); the set one where nothing tracks.
  virtual int tracked_mark_hz(const Settings& settings) const { return settings.mark_hz; }
  // Moves the receiver to the tones of `mark_hz` (the lower one, as MARK
  // gives it) until the settings change; false where nothing tunes.
  virtual bool tune(int64_t /*at*/, int /*mark_hz*/) { return false; }
  // The signals the receiver hears, a line each ("MARK Qnn CALL"); empty
  // where it keeps no band map.
  virtual std::string band_map() const { return {}; }
  // What went wrong with the air's device; empty while it is well.
  virtual std::string fault() const { return {}; }

 protected:
  AirClient* client_ = nullptr;
};

}  // namespace tnc
