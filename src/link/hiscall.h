// The received text and the call signs in it: RxHistory, the last 2001
// characters received (oldest first, then a NUL), and the his-call scan for
// call signs after "DE ", the ten most recent distinct ones newest first.
#pragma once
#include <cstdint>

constexpr int kRxHistoryChars = 2001;     // then a NUL
constexpr int kCallCandidates = 10;
constexpr int kCandidateBytes = 25;       // one entry of the candidate lists
constexpr int kCandidateOutputBytes = 20; // what next_call_candidate fills

extern char RxHistory[kRxHistoryChars + 1];
// The his-call scan: a copy of RxHistory taken when the capture starts, so
// text arriving meanwhile does not shift it, and the position within it.
extern char HisCallHistory[];
extern const char* HisCallScan;
// Entries 1..10, most recent first; an empty entry ends the list (entry 0
// is not used).
extern char CallCandidates[kCallCandidates + 1][kCandidateBytes];

void history_put(uint8_t ch);  // the newest character in, the oldest out
void history_rewind(const char** scan);
// Every position "*": a scan then finds nothing received before.
void history_wipe();

// The next call sign after "DE " from *scan on, into `candidate` (zero
// filled; possibly empty).  False when there is none, or when the word
// after "DE " is 15 characters or longer, which ends the pass.  On a
// candidate *scan moves past the space that ended it.
bool next_call_candidate(const char** scan, char candidate[kCandidateOutputBytes]);
// Copies RxHistory into HisCallHistory and rewinds HisCallScan onto it.
void his_call_snapshot();
// Scans from HisCallScan and leaves the ten most recent distinct
// candidates in CallCandidates.
void collect_call_candidates();
void hiscall_reset();
