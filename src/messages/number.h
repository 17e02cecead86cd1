// Numbers in the program's files and answers, read as the C run time's
// decimal conversion reads them.
#pragma once
#include <cstdint>

// Leading white space is skipped, one sign is allowed, digits are taken up
// to the first other character; no digits give 0.  The value wraps like the
// run time's int, so callers that keep 16 bits truncate it themselves.
int32_t decimal_value(const char* text);
