/*
 * Opens, shares and polls a CAT rig through Hamlib. Rig::open() parses the setting and hands out
 * one shared connection per setting string; read(), reopen(), answers() and set_ptt() then take
 * the same mutex, so exchanges from different threads do not interleave. RigWatch sits on top:
 * each poll() starts a read when one is due, inline or on a worker thread, or collects one that
 * has come back. take() turns the outcome into the next due time and reports only what changed.
 */
#include "tnc/rig.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace tnc {

namespace {

// The open connections by setting; a connection closes with its last user.
std::map<std::string, std::weak_ptr<Rig>>& open_rigs() {
  static std::map<std::string, std::weak_ptr<Rig>> rigs;
  return rigs;
}

}  // namespace

std::shared_ptr<Rig> Rig::open(const std::string& setting, std::string* error) {
  // An entry whose last user has gone, or one made by this lookup, locks to null, and a new
  // connection is opened below.
  if (std::shared_ptr<Rig> rig = open_rigs()[setting].lock()) return rig;
  const size_t colon = setting.find(':');
  // Only the first two colons split the setting, as the device may hold colons itself:
  // "hamlib:2:localhost:4532" has them at 6 and 8, giving model "2" and device "localhost:4532".
  const size_t second = colon == std::string::npos ? colon : setting.find(':', colon + 1);
  if (setting.substr(0, colon) != "hamlib" || second == std::string::npos ||
      second + 1 >= setting.size()) {
    *error = "bad rig \"" + setting + "\" (hamlib:MODEL:DEVICE)";
    return nullptr;
  }
  const std::string model_text = setting.substr(colon + 1, second - colon - 1);
  const std::string device = setting.substr(second + 1);
  char* end = nullptr;
  const long model = std::strtol(model_text.c_str(), &end, 10);
  if (model_text.empty() || *end != 0 || model <= 0) {
    *error = "bad Hamlib rig model \"" + model_text + "\" (a number, as rigctl -l lists them)";
    return nullptr;
  }
  const HamlibLibrary* hamlib = hamlib_library(error);
  if (!hamlib) return nullptr;
  hamlib->set_debug(RIG_DEBUG_NONE);
  RIG* handle = hamlib->init(static_cast<rig_model_t>(model));
  if (!handle) {
    *error = "Hamlib knows no rig model " + model_text;
    return nullptr;
  }
  std::shared_ptr<Rig> rig(new Rig(*hamlib, setting, handle));
  int status = hamlib->set_conf(handle, hamlib->token_lookup(handle, "rig_pathname"), device.c_str());
  if (status == RIG_OK) status = hamlib->open(handle);
  if (status != RIG_OK) {
    *error = "cannot open rig " + model_text + " on " + device + ": " + rig->status_text(status);
    // The port did not open, so the destructor must not close it: with rig_ null it returns early,
    // and the handle is only cleaned up here.
    rig->rig_ = nullptr;
    hamlib->cleanup(handle);
    return nullptr;
  }
  // A reading is the rig's own, not one Hamlib kept from a moment ago.
  // (Only these: PTT keeps Hamlib's own ways, which its release relies on.)
  hamlib->set_cache_timeout(handle, HAMLIB_CACHE_FREQ, 0);
  hamlib->set_cache_timeout(handle, HAMLIB_CACHE_MODE, 0);
  open_rigs()[setting] = rig;
  return rig;
}

Rig::~Rig() {
  if (!rig_) return;
  hamlib_.close(rig_);
  hamlib_.cleanup(rig_);
}

bool Rig::read(Reading* reading, std::string* error) {
  const std::lock_guard<std::mutex> lock(exchange_);
  freq_t hz = 0;
  rmode_t mode = RIG_MODE_NONE;
  pbwidth_t width = 0;
  int status = hamlib_.get_freq(rig_, RIG_VFO_CURR, &hz);
  if (status == RIG_OK) status = hamlib_.get_mode(rig_, RIG_VFO_CURR, &mode, &width);
  if (status != RIG_OK) {
    *error = status_text(status);
    return false;
  }
  // Rounds to the nearest hertz, as the cast alone would cut 14079999.7 down to 14079999.
  reading->hz = static_cast<int64_t>(hz + 0.5);
  const char* name = hamlib_.mode_name(mode);
  reading->mode = name && *name ? name : "-";
  return true;
}

bool Rig::reopen(std::string* error) {
  const std::lock_guard<std::mutex> lock(exchange_);
  hamlib_.close(rig_);
  // A failed open keeps the handle, so a later call can try again.
  const int status = hamlib_.open(rig_);
  if (status == RIG_OK) return true;
  *error = status_text(status);
  return false;
}

bool Rig::answers(std::string* why) {
  const std::lock_guard<std::mutex> lock(exchange_);
  freq_t hz = 0;
  const int status = hamlib_.get_freq(rig_, RIG_VFO_CURR, &hz);
  if (status == RIG_OK) return true;
  *why = status_text(status);
  return false;
}

int Rig::set_ptt(bool on) {
  const std::lock_guard<std::mutex> lock(exchange_);
  return hamlib_.set_ptt(rig_, RIG_VFO_CURR, on ? RIG_PTT_ON : RIG_PTT_OFF);
}

std::string Rig::status_text(int status) const {
  std::string text = hamlib_.error_text(status);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string reading_text(const Rig::Reading& r) {
  char text[48];
  std::snprintf(text, sizeof text, "%lld.%03lld.%03lld %s", static_cast<long long>(r.hz / 1000000),
                static_cast<long long>(r.hz / 1000 % 1000), static_cast<long long>(r.hz % 1000),
                r.mode.c_str());
  return text;
}

RigWatch::RigWatch(std::shared_ptr<Rig> rig, Reads reads)
    : RigWatch(
          [rig = std::move(rig)](bool reopen, Rig::Reading* reading, std::string* error) {
            // A failed reopen skips the read and leaves its own error. The captured pointer keeps
            // the connection open as long as the watch holds it.
            return (!reopen || rig->reopen(error)) && rig->read(reading, error);
          },
          reads) {}

RigWatch::RigWatch(Read read, Reads reads) : read_(std::move(read)) {
  // Without an eventfd the reads are inline, as they were.
  if (reads == Reads::kOnAThread) done_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

RigWatch::~RigWatch() {
  // The worker writes outcome_ and done_fd_, so it must have ended before either goes away.
  if (worker_.joinable()) worker_.join();
  if (done_fd_ >= 0) ::close(done_fd_);
}

RigWatch::Change RigWatch::poll(int64_t now) {
  if (worker_.joinable()) {
    uint64_t count = 0;
    // The descriptor does not block: while the worker has written nothing the read fails and the
    // poll returns at once. A read that succeeds also resets the count for the next round.
    if (::read(done_fd_, &count, sizeof count) != sizeof count) return Change::kNone;  // on its way
    worker_.join();
    // The period counts from the sending: a read sent at 5.0 s and back at 5.4 s makes the next
    // one due at 6.0 s.
    return take(sent_at_, outcome_);
  }
  if (now < next_) return Change::kNone;
  if (done_fd_ < 0) {
    Outcome outcome;
    outcome.answered = read_(silent_, &outcome.reading, &outcome.error);
    return take(now, outcome);
  }
  sent_at_ = now;
  // silent_ is copied before the thread starts; the thread itself touches only read_, outcome_ and
  // done_fd_, which poll() leaves alone until the join.
  worker_ = std::thread([this, reopen = silent_] {
    outcome_ = Outcome{};
    outcome_.answered = read_(reopen, &outcome_.reading, &outcome_.error);
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(done_fd_, &one, sizeof one);
  });
  return Change::kNone;
}

// The next read is due a period after this one was asked for.
RigWatch::Change RigWatch::take(int64_t now, const Outcome& outcome) {
  if (!outcome.answered) {
    next_ = now + kEverySilent;
    error_ = outcome.error;
    // Only the first failure is a change; later ones just renew the error text and the due time.
    if (silent_) return Change::kNone;
    silent_ = true;
    reading_.reset();
    return Change::kSilent;
  }
  next_ = now + kEvery;
  const bool back = silent_;
  silent_ = false;
  const Rig::Reading& reading = outcome.reading;
  if (!back && reading_ && reading.hz == reading_->hz && reading.mode == reading_->mode)
    return Change::kNone;
  reading_ = reading;
  return back ? Change::kBack : Change::kReading;
}

}  // namespace tnc
