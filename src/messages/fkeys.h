// Function keys: the working and saved tables, his call on F1 and the
// serial number on F10.
#pragma once
#include <cstdint>

#include "platform/bios.h"

constexpr int kFunctionKeyStringChars = 15;  // then a zero byte
constexpr int kHisCallChars = 20;            // then a zero byte
constexpr int kCallCandidates = 10;
constexpr int kCandidateBytes = 25;          // one entry of the candidate lists
constexpr int kCandidateOutputBytes = 20;    // what next_call_candidate fills
// Three digits and a space for 0..999; up to five digits and the space above.
constexpr int kSerialTextBytes = 8;

extern uint8_t FunctionKeyTable[kFunctionKeyBlockBytes];
extern uint8_t SavedFunctionKeyTable[kFunctionKeyBlockBytes];
extern char HisCall[kHisCallChars + 1];
extern int16_t SerialNumber;
extern char SerialText[kSerialTextBytes];

// The his-call scan: a copy of RxHistory taken when the capture starts, so
// text arriving meanwhile does not shift it, and the position within it.
extern char HisCallHistory[];
extern const char* HisCallScan;
// Entries 1..10, most recent first; an empty entry ends the list (entry 0
// is not used).
extern char CallCandidates[kCallCandidates + 1][kCandidateBytes];

void fkeys_prepare();
void fkeys_install();
void fkeys_restore();
void fkeys_reset();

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

// Ctrl-A in receive mode: pick the other station's call from the received
// text (or type it) and put it on F1.
void input_his_call();
// Ctrl-U (0) and Ctrl-D (other values): step the serial number on F10.
void serial_number_step(int16_t direction);
