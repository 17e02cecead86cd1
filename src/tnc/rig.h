// A transceiver on CAT through Hamlib, "hamlib:MODEL:DEVICE" (the rig model
// number as rigctl -l lists it and its port: hamlib:3073:/dev/ttyUSB0, or
// hamlib:2:localhost:4532 for rigctld).  One connection owns the rig: every
// part of the process that asks for the same rig (the frequency reader, the
// PTT) gets the one open connection, so no two fight over its port.
//
// A CAT exchange blocks until the rig answers or Hamlib gives up (the rig
// model's own timeout and retries: up to 20 s for some serial rigs).  The
// exchanges are one at a time, from whichever thread asks.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/host/clock.h"
#include "tnc/hamlib_library.h"

namespace tnc {

class Rig {
 public:
  // The open connection to that rig, or a new one; null with *error saying
  // what is wrong.
  static std::shared_ptr<Rig> open(const std::string& setting, std::string* error);
  ~Rig();
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  struct Reading {
    int64_t hz = 0;
    std::string mode;  // Hamlib's name: USB, PKTUSB, RTTY ...
  };
  // The frequency and mode of the current VFO; false with *error when the
  // rig does not answer.
  bool read(Reading* reading, std::string* error);
  // Hamlib's status (RIG_OK).
  int set_ptt(bool on);
  // Whether the rig answers now (a frequency read, never a cached one);
  // false with *why.
  bool answers(std::string* why);
  // Closes the connection and opens it again (a rig that went away and
  // may be back, a rigctld restarted); false with *error when it is not.
  bool reopen(std::string* error);
  // Hamlib's text for a status, without its line end.
  std::string status_text(int status) const;

  const std::string& setting() const { return setting_; }
  // Its port: a device path, or HOST:PORT for rigctld.
  std::string device() const { return setting_.substr(setting_.find(':', setting_.find(':') + 1) + 1); }
  RIG* handle() const { return rig_; }

 private:
  Rig(const HamlibLibrary& hamlib, std::string setting, RIG* rig)
      : hamlib_(hamlib), setting_(std::move(setting)), rig_(rig) {}

  const HamlibLibrary& hamlib_;
  std::string setting_;
  RIG* rig_;
  std::mutex exchange_;  // the frequency reader's thread and the PTT's
};

// "14.080.000 PKTUSB"
std::string reading_text(const Rig::Reading& reading);

// A rig read every second, every ten while it does not answer (then opened
// again first, for a rig switched back on or a rigctld restarted).  Live, a
// read runs on a thread of its own, so that a rig that does not answer holds
// up neither the screen nor the sound for Hamlib's timeout; a run on the
// virtual clock reads inline, at the moment it is due.
class RigWatch {
 public:
  enum class Change { kNone, kReading, kSilent, kBack };
  enum class Reads { kInline, kOnAThread };
  static constexpr int64_t kEvery = 1'000'000'000, kEverySilent = 10'000'000'000;
  // One read: the rig opened again first when `reopen`; false with *error.
  using Read = std::function<bool(bool reopen, Rig::Reading* reading, std::string* error)>;

  RigWatch(std::shared_ptr<Rig> rig, Reads reads);
  RigWatch(Read read, Reads reads);
  ~RigWatch();  // waits for a read on its way
  RigWatch(const RigWatch&) = delete;
  RigWatch& operator=(const RigWatch&) = delete;

  // When the next read is due (host time); host::kNever while one is on its way.
  int64_t next() const { return worker_.joinable() ? host::kNever : next_; }
  // Readable once a read on its thread has come back; -1 when reads are inline.
  int fd() const { return done_fd_; }
  // A read due by `now` made (inline) or sent off (on a thread), or one come
  // back since: what changed.  kBack comes with a reading.
  Change poll(int64_t now);
  // The last reading, while the rig answers.
  const std::optional<Rig::Reading>& reading() const { return reading_; }
  bool silent() const { return silent_; }
  const std::string& error() const { return error_; }

 private:
  struct Outcome {
    bool answered = false;
    Rig::Reading reading;
    std::string error;
  };
  Change take(int64_t now, const Outcome& outcome);

  Read read_;
  int done_fd_ = -1;
  std::thread worker_;
  int64_t sent_at_ = 0;
  Outcome outcome_;  // the worker's, read once it has been joined
  std::optional<Rig::Reading> reading_;
  bool silent_ = false;
  std::string error_;
  int64_t next_ = 0;
};

}  // namespace tnc
