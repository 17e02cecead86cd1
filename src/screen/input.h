// Line input from standard input (the console, echoed as it is typed).
#pragma once

// Reads one line into `buffer` (at most size - 1 characters, without the
// line end, terminated); the rest of a longer line is read and dropped, so
// it is never taken as the next answer.  Returns the length, or -1 at end
// of input.
int read_line(char* buffer, int size);
