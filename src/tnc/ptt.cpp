#include "tnc/ptt.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/host/uucp_lock.h"
#include "tnc/hamlib_library.h"
#include "tnc/rig.h"

namespace tnc {
namespace {

std::string errno_text() { return std::strerror(errno); }

// What a fatal signal releases: each open device Ptt holds a slot.
struct Slot {
  std::atomic<int> fd{-1};
  std::atomic<int> bits{0};
  std::atomic<RIG*> rig{nullptr};
};
constexpr int kSlots = 8;
Slot g_slots[kSlots];
constexpr int kFatal[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGQUIT};
struct sigaction g_previous[std::size(kFatal)];
std::once_flag g_handlers_once;

void release_all(int signal) {
  for (Slot& slot : g_slots) {
    int bits = slot.bits.load();
    const int fd = slot.fd.load();
    if (fd >= 0) ioctl(fd, TIOCMBIC, &bits);
    // Not safe in a signal handler; the process is dying, and a keyed rig
    // is worse than the risk.
    const HamlibLibrary* hamlib = hamlib_library_loaded();
    if (RIG* rig = slot.rig.load(); rig && hamlib) hamlib->set_ptt(rig, RIG_VFO_CURR, RIG_PTT_OFF);
  }
  for (size_t i = 0; i < std::size(kFatal); ++i) {
    if (kFatal[i] != signal) continue;
    sigaction(signal, &g_previous[i], nullptr);
    raise(signal);
  }
}

void install_handlers() {
  std::call_once(g_handlers_once, [] {
    for (size_t i = 0; i < std::size(kFatal); ++i) {
      struct sigaction action {};
      action.sa_handler = release_all;
      sigemptyset(&action.sa_mask);
      sigaction(kFatal[i], &action, &g_previous[i]);
    }
  });
}

Slot* take_slot() {
  install_handlers();
  for (Slot& slot : g_slots) {
    int free = -1;
    if (slot.fd.load() < 0 && slot.rig.load() == nullptr && slot.fd.compare_exchange_strong(free, -2))
      return &slot;
  }
  return nullptr;
}

class NoPtt final : public Ptt {
 public:
  bool key(bool on) override {
    keyed_ = on;
    return true;
  }
  bool keyed() const override { return keyed_; }

 private:
  bool keyed_ = false;
};

class SerialPtt final : public Ptt {
 public:
  SerialPtt(std::string name, int fd, int bit, Slot* slot, std::unique_ptr<host::UucpLock> lock)
      : name_(std::move(name)), fd_(fd), bit_(bit), slot_(slot), lock_(std::move(lock)) {
    slot_->bits = TIOCM_RTS | TIOCM_DTR;
    slot_->fd = fd_;
  }
  ~SerialPtt() override {
    key(false);
    slot_->fd = -1;
    close(fd_);
  }

  static std::unique_ptr<Ptt> open(const std::string& setting, const std::string& path, int bit,
                                   const std::string& lock_directory, std::string* error) {
    // A port another program holds is not opened: opening raises its lines.
    // A path that is no device is told as such, not as a lock it cannot have.
    if (::access(path.c_str(), F_OK) != 0) {
      *error = "cannot open " + path + ": " + errno_text();
      return nullptr;
    }
    auto lock = std::make_unique<host::UucpLock>();
    std::string no_lock_directory;  // then the port is used unlocked, as the line would be
    if (!lock->take(path, lock_directory, error, &no_lock_directory)) return nullptr;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      *error = "cannot open " + path + ": " + errno_text();
      return nullptr;
    }
    // The kernel raised both lines as it opened the port.
    int both = TIOCM_RTS | TIOCM_DTR, lines = 0;
    if (ioctl(fd, TIOCMBIC, &both) != 0 || ioctl(fd, TIOCMGET, &lines) != 0) {
      *error = path + " has no modem control lines to key: " + errno_text();
      close(fd);
      return nullptr;
    }
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
      t.c_cflag |= HUPCL | CLOCAL;
      tcsetattr(fd, TCSANOW, &t);
    }
    Slot* slot = take_slot();
    if (!slot) {
      *error = "too many PTT devices open";
      close(fd);
      return nullptr;
    }
    return std::make_unique<SerialPtt>(setting, fd, bit, slot, std::move(lock));
  }

  bool key(bool on) override {
    int bit = bit_;
    if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0) {
      keyed_ = on;
      error_.clear();
      return true;
    }
    error_ = "PTT " + name_ + ": " + errno_text();
    if (on) {
      ioctl(fd_, TIOCMBIC, &bit);
      keyed_ = false;
    }
    return false;
  }
  bool keyed() const override { return keyed_; }

 private:
  std::string name_;
  int fd_, bit_;
  Slot* slot_;
  std::unique_ptr<host::UucpLock> lock_;  // held while the port is open
  bool keyed_ = false;
};

// On the rig's one connection, shared with whatever else reads the rig.
class HamlibPtt final : public Ptt {
 public:
  HamlibPtt(std::shared_ptr<Rig> rig, Slot* slot) : rig_(std::move(rig)), slot_(slot) {
    slot_->rig = rig_->handle();
    slot_->fd = -1;
  }
  ~HamlibPtt() override {
    key(false);
    slot_->rig = nullptr;
  }

  static std::unique_ptr<Ptt> open(const std::string& setting, std::string* error) {
    std::shared_ptr<Rig> rig = Rig::open(setting, error);
    if (!rig) return nullptr;
    const int status = rig->set_ptt(false);
    Slot* slot = status == RIG_OK ? take_slot() : nullptr;
    if (!slot) {
      *error = status != RIG_OK ? "rig " + setting.substr(7) + " does not take PTT: " +
                                      rig->status_text(status)
                                : "too many PTT devices open";
      return nullptr;
    }
    return std::make_unique<HamlibPtt>(std::move(rig), slot);
  }

  bool key(bool on) override {
    std::string ignored;
    if (!open_) open_ = rig_->reopen(&ignored);  // closed by a release that failed
    const int status = rig_->set_ptt(on);
    if (status == RIG_OK) {
      keyed_ = on;
      error_.clear();
      return true;
    }
    error_ = "PTT " + rig_->setting() + ": " + rig_->status_text(status);
    if (on) {
      rig_->set_ptt(false);
      keyed_ = false;
    } else if (release_otherwise()) {
      keyed_ = false;
      return true;
    }
    return false;
  }
  bool keyed() const override { return keyed_; }

  bool check() override {
    std::string why;
    if (rig_->answers(&why)) return true;
    error_ = "PTT " + rig_->setting() + ": the rig does not answer: " + why;
    return false;
  }

 private:
  // The release CAT did not take, by the other ways to the rig; true when
  // the rig took it in the end.
  bool release_otherwise() {
    const std::string& device = rig_->device();
    if (device.rfind("/dev/", 0) == 0) {
      // Its port's lines: an open of a port already open does not raise them.
      const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      int both = TIOCM_RTS | TIOCM_DTR;
      if (fd >= 0) {
        ioctl(fd, TIOCMBIC, &both);
        close(fd);
      }
    }
    // Its port afresh: a rig (or rigctld) that answers a new connection.
    std::string ignored;
    open_ = rig_->reopen(&ignored);
    return open_ && rig_->set_ptt(false) == RIG_OK;
  }

  std::shared_ptr<Rig> rig_;
  Slot* slot_;
  bool keyed_ = false;
  bool open_ = true;
};

}  // namespace

// A setting taken apart: its kind and what follows the first colon.
struct PttForm {
  std::string kind, rest;
  explicit PttForm(const std::string& setting) {
    const size_t colon = setting.find(':');
    kind = setting.substr(0, colon);
    rest = colon == std::string::npos ? "" : setting.substr(colon + 1);
  }
};

std::string ptt_setting_error(const std::string& setting) {
  if (setting == "none" || setting == "vox") return "";
  const PttForm form(setting);
  if ((form.kind == "rts" || form.kind == "dtr") && !form.rest.empty()) return "";
  const size_t second = form.rest.find(':');
  if (form.kind == "hamlib" && second != std::string::npos && second + 1 < form.rest.size()) {
    const std::string model = form.rest.substr(0, second);
    char* end = nullptr;
    if (model.empty() || std::strtol(model.c_str(), &end, 10) <= 0 || *end != 0)
      return "bad Hamlib rig model \"" + model + "\" (a number, as rigctl -l lists them)";
    return "";
  }
  return "bad PTT \"" + setting + "\" (none, vox, rts:DEVICE, dtr:DEVICE or hamlib:MODEL:DEVICE)";
}

std::unique_ptr<Ptt> open_ptt(const std::string& setting, std::string* error, const std::string& lock_directory) {
  if (const std::string bad = ptt_setting_error(setting); !bad.empty()) {
    *error = bad;
    return nullptr;
  }
  if (setting == "none" || setting == "vox") return std::make_unique<NoPtt>();
  const PttForm form(setting);
  if (form.kind == "rts" || form.kind == "dtr")
    return SerialPtt::open(setting, form.rest, form.kind == "rts" ? TIOCM_RTS : TIOCM_DTR, lock_directory, error);
  return HamlibPtt::open(setting, error);
}

}  // namespace tnc
