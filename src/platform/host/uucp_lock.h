// The UUCP lock file of a serial device, as minicom, cu and other programs
// of that family take it: LCK..NAME in /var/lock (else /run/lock), NAME the
// device's name under /dev after symbolic links are followed, '/' written
// as '_' (/dev/serial/by-id/usb-...-port0 -> LCK..ttyUSB0, /dev/pts/3 ->
// LCK..pts_3).  The file holds the owner's process id as ten characters,
// right-aligned, and a newline.
//
// take() makes the file atomically (written under a temporary name, then
// linked into place).  A lock whose process is gone, or whose content is no
// process id, is stale and taken over; one whose process lives refuses.
// The lock is removed when the object is destroyed or release() is called,
// and only while the file is still ours.
#pragma once
#include <string>

namespace host {

// Who holds an flock on `device`, as /proc/locks shows it: "process PID
// (PROGRAM)", the program from /proc/PID/comm; empty when /proc does not
// say (no such lock, another namespace, no /proc).
std::string flock_holder(const std::string& device);

class UucpLock {
 public:
  UucpLock() = default;
  ~UucpLock() { release(); }
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;

  // The lock directory that exists and may be written: /var/lock, else
  // /run/lock; empty when there is none.
  static std::string default_directory();
  // The lock file's name for `device`: "LCK..ttyUSB0".
  static std::string file_name(const std::string& device);

  // Locks `device` in `directory` (empty: default_directory()).  false with
  // *error when another live process holds it ("DEVICE is busy (locked by
  // process PID in PATH)") or the file cannot be made; true with *note set
  // when there is no lock directory to write (the port is still opened).
  bool take(const std::string& device, const std::string& directory, std::string* error,
            std::string* note);
  void release();
  const std::string& path() const { return path_; }

 private:
  std::string path_;  // the lock file while held
};

}  // namespace host
