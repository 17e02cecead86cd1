// The end of a practice contest on the simulated band: the day's log
// beside the band's truth, checked as tekben-log --check does, in two lines
// for the notices.
#pragma once
#include <string>
#include <vector>

namespace host {

// "practice contest: 31 QSOs claimed, 27 valid, 1 busted call, 1 busted
// exchange, 1 not in his log, 1 dupe; score 27" and "the whole report:
// tekben-log --check 261221.truth"; `call` is ours.
std::vector<std::string> practice_summary(const std::string& truth_path, const std::string& call);

}  // namespace host
