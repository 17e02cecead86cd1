// The end of a run whose log lost text: the operator is told, and a run
// that ended well says so in its status.  tekben and tekben-sim end alike.
#pragma once
#include <cstdint>
#include <string>

namespace host {

constexpr int kStatusLogIncomplete = 4;

// `status` as it stands, or kStatusLogIncomplete for a run that ended with
// 0 but lost `bytes_lost` bytes of its log; with that loss posted as a
// notice and given in *text (empty when nothing was lost).
int status_after_log_loss(int status, uint64_t bytes_lost, std::string* text);

}  // namespace host
