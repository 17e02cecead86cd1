/*
 * Posts a run's log loss as a notice, and lets a non-zero status stand so that an earlier failure
 * is not hidden.
 */
#include "wiring/log_loss.h"

#include "platform/host/notices.h"

namespace host {

int status_after_log_loss(int status, uint64_t bytes_lost, std::string* text) {
  text->clear();
  if (bytes_lost == 0) return status;
  *text = "the log is incomplete: " + std::to_string(bytes_lost) + " bytes could not be written";
  post_notice(*text);
  return status == 0 ? kStatusLogIncomplete : status;
}

}  // namespace host
