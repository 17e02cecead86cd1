// Push-to-talk: how the sound-card TNC keys the transmitter.
//
//   none                 nothing is keyed (receive only, or keyed by hand)
//   vox                  nothing is keyed here: the transceiver's VOX keys
//                        on the audio, which the lead-in (TXDELAY) starts
//   rts:DEVICE           the RTS line of a serial port
//   dtr:DEVICE           the DTR line of a serial port
//   hamlib:MODEL:DEVICE  CAT through Hamlib: rig model number (rigctl -l)
//                        and its port, e.g. hamlib:3073:/dev/ttyUSB0, or
//                        hamlib:2:localhost:4532 for rigctld
//
// Safety first.  Opening a serial port raises RTS and DTR, so both are
// cleared at once, before anything else; the port is set to drop them when
// it is closed (HUPCL), so the kernel releases the transmitter however the
// process ends, a crash or SIGKILL included.  A CAT rig is released as soon
// as it is open.  Every open Ptt is released by its destructor, and on a
// fatal signal (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGQUIT) by a
// handler that releases them all before the signal takes its course.  A
// device that fails is a value: key() returns false and error() says what
// and why; the caller stops transmitting.
//
// A CAT rig is asked, while keyed, whether it still answers (check()).  A
// rig that does not take the release is released through every other way
// that may still reach it: the RTS and DTR lines of its port when that is
// a serial device (many interfaces key on them), then its port closed and
// opened again for the release once more.
//
// A serial port is locked as the TNC line's is (host/uucp_lock.h): a port
// another program holds is refused, not opened, since opening it would
// raise its lines under that program.
#pragma once
#include <memory>
#include <string>

namespace tnc {

class Ptt {
 public:
  virtual ~Ptt() = default;
  // Keys (true) or releases (false) the transmitter; false when the device
  // failed, with error() saying why.  A failed key(true) leaves it released
  // as far as the device still obeys.
  virtual bool key(bool on) = 0;
  virtual bool keyed() const = 0;
  // Whether the device still answers, asked while keyed; false with
  // error() saying why.  Only a CAT rig can be asked.
  virtual bool check() { return true; }
  const std::string& error() const { return error_; }

 protected:
  std::string error_;
};

// What is wrong with the form of `setting`, or empty when it is one of the
// forms above; nothing is opened.
std::string ptt_setting_error(const std::string& setting);

// One of the forms above; null with *error saying what is wrong.  A serial
// port's lock goes into `lock_directory` (empty: the system's).
std::unique_ptr<Ptt> open_ptt(const std::string& setting, std::string* error,
                              const std::string& lock_directory = "");

}  // namespace tnc
