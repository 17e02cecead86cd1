// RxHistory and the his-call scan over it: plain memory, no I/O, so the
// tick may feed the history while the main line scans its copy.
#include "link/hiscall.h"

#include <cstring>

#include "platform/bios.h"

char RxHistory[kRxHistoryChars + 1];
char HisCallHistory[kRxHistoryChars + 1];
const char* HisCallScan = HisCallHistory;
char CallCandidates[kCallCandidates + 1][kCandidateBytes];

namespace {

constexpr uint8_t kLowestCallByte = 0x2F;  // "/"; anything below ends a call
constexpr uint8_t kFirstHighByte = 0x80;   // and so does anything from here up
constexpr int kUncheckedChars = 3;         // the call's first three characters pass as they are

// Entry 0 takes each new candidate; entries 1..10 are the list being built.
char CallWorkList[kCallCandidates + 1][kCandidateBytes];

// Shifts entries last..0 one place up, so the candidate in entry 0 lands in
// entry 1 and what stood at last + 1 is gone.
void move_up_from(int last) {
  for (int m = last; m >= 0; --m) std::memcpy(CallWorkList[m + 1], CallWorkList[m], kCandidateBytes);
}

}  // namespace

void history_put(uint8_t ch) {
  std::memmove(RxHistory, RxHistory + 1, kRxHistoryChars - 1);
  RxHistory[kRxHistoryChars - 1] = static_cast<char>(ch);
  RxHistory[kRxHistoryChars] = 0;
}

void history_rewind(const char** scan) { *scan = RxHistory; }

void history_wipe() {
  std::memset(RxHistory, '*', kRxHistoryChars);
  RxHistory[kRxHistoryChars] = 0;
}

bool next_call_candidate(const char** scan, char candidate[kCandidateOutputBytes]) {
  std::memset(candidate, 0, kCandidateOutputBytes);
  const char* de = std::strstr(*scan, "DE ");
  if (!de) return false;
  const char* word = de + 3;
  const char* space = std::strchr(word, ' ');
  if (!space) return false;
  const int n = static_cast<int>(space - word);
  if (n >= kFunctionKeyStringChars) return false;
  std::memcpy(candidate, word, static_cast<size_t>(n));
  *scan = space + 1;
  for (int i = kUncheckedChars; i < kFunctionKeyStringChars; ++i) {
    const uint8_t byte = static_cast<uint8_t>(candidate[i]);
    if (byte < kLowestCallByte || byte >= kFirstHighByte) candidate[i] = 0;
  }
  // Everything after the first zero byte goes too, so that two copies of a
  // call compare equal whatever followed it.
  const size_t length = std::strlen(candidate);
  std::memset(candidate + length, 0, kCandidateOutputBytes - length);
  return true;
}

void his_call_snapshot() {
  const char* history = nullptr;
  history_rewind(&history);
  std::memcpy(HisCallHistory, history, kRxHistoryChars);
  HisCallHistory[kRxHistoryChars] = 0;
  HisCallScan = HisCallHistory;
}

void collect_call_candidates() {
  std::memset(CallWorkList, 0, sizeof CallWorkList);
  std::memset(CallCandidates, 0, sizeof CallCandidates);
  while (next_call_candidate(&HisCallScan, CallWorkList[0])) {
    int known = 0;
    for (int k = 1; k <= kCallCandidates && !known; ++k)
      if (std::strcmp(CallWorkList[k], CallWorkList[0]) == 0) known = k;
    // A known call moves to the top from its old place; a new one pushes
    // the oldest out.
    move_up_from(known ? known - 1 : kCallCandidates - 1);
  }
  std::memcpy(CallCandidates[1], CallWorkList[1], kCallCandidates * kCandidateBytes);
}

void hiscall_reset() {
  std::memset(RxHistory, 0, sizeof RxHistory);
  std::memset(HisCallHistory, 0, sizeof HisCallHistory);
  HisCallScan = HisCallHistory;
  std::memset(CallCandidates, 0, sizeof CallCandidates);
  std::memset(CallWorkList, 0, sizeof CallWorkList);
}
