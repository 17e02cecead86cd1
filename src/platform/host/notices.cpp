/*
 * Collects the operator's messages through one global pointer to the current Notices, which the
 * free functions use so that callers need no reference to it. post() folds repeats, keeps the
 * first ones and then calls on_notice; set_status() replaces a text and calls on_status only if it
 * changed.
 */
#include "platform/host/notices.h"

#include <errno.h>

namespace host {
namespace {

Notices* current_notices = nullptr;

}  // namespace

void post_notice(const std::string& text) {
  if (current_notices) {
    current_notices->post(text);
  } else {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.c_str());
  }
}

void post_status(StatusItem item, const std::string& text) {
  if (current_notices) current_notices->set_status(item, text);
}

std::string current_status(StatusItem item) {
  return current_notices ? current_notices->status(item) : std::string();
}

std::string time_of_day() {
  if (!current_notices) return {};
  Notice now;
  now.when = current_notices->local_time();
  const std::string text = Notices::format(now);
  // Formatting an empty notice gives "12:34:56 ", so one character is cut off.
  return text.substr(0, text.size() - 1);  // without the space before the text
}

// The collector before this one is remembered and put back by the destructor, so nested collectors
// must be destroyed in reverse order.
Notices::Notices(Clock& clock) : clock_(clock), previous_(current_notices) {
  kept_.reserve(kKept);
  current_notices = this;
}

Notices::~Notices() { current_notices = previous_; }

Notices* Notices::current() { return current_notices; }

void Notices::post(const std::string& text) {
  ++changes_;
  const int64_t now = clock_.now();
  const LocalTime when = clock_.local_time();
  if (latest_.serial && latest_.text == text) {
    // Said again: one notice with a count, stamped with the last time.
    const bool in_list = !kept_.empty() && kept_.back().serial == latest_.serial;
    // The serial stays the same for a repeat, which is how the kept copy is recognised. Once the
    // list is full, a repeat of a notice left out changes only latest_ and is not counted in
    // left_out_ again.
    ++latest_.repeats;
    latest_.at = now;
    latest_.when = when;
    if (in_list) kept_.back() = latest_;
  } else {
    latest_ = Notice{now, when, text, 1, latest_.serial + 1};
    if (kept_.size() < kKept) {
      kept_.push_back(latest_);
    } else {
      ++left_out_;
    }
  }
  if (on_notice) on_notice(latest_);
}

void Notices::set_status(StatusItem item, const std::string& text) {
  std::string& slot = status_[static_cast<int>(item)];
  if (slot == text) return;
  slot = text;
  ++changes_;
  if (on_status) on_status(item, text);
}

std::string Notices::format(const Notice& notice) {
  char stamp[16];
  // The remainders hold each field to two digits, so the stamp fits its buffer.
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d ", notice.when.hour % 100, notice.when.minute % 100,
                notice.when.second % 100);
  std::string text = stamp + notice.text;
  if (notice.repeats > 1) text += " (" + std::to_string(notice.repeats) + " times)";
  return text;
}

void Notices::print(FILE* out, const char* program) const {
  for (const Notice& notice : kept_) std::fprintf(out, "%s: %s\n", program, format(notice).c_str());
  if (left_out_ > 0)
    std::fprintf(out, "%s: and %llu notices more\n", program, static_cast<unsigned long long>(left_out_));
}

}  // namespace host
