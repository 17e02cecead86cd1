// MS-DOS as the program uses it.  Handles 0..4 are stdin, stdout, stderr,
// aux and printer; files live in the machine's current directory and are
// matched case-insensitively.  Streams are ordinary stdio FILE*s on handles.
#pragma once
#include <cstdint>
#include <cstdio>

// Console keys: function 0Bh (is a key waiting?) and 08h (read one key
// without echo, waiting for it).  A test that finds no key may idle first.
// While 08h or a line read from CON waits, DOS calls INT 28h (the idle
// interrupt) after each event; its handler may use the file functions.
constexpr uint8_t kDosIdleVector = 0x28;
bool dos_key_waiting();
uint8_t dos_read_key();

// Handles.  Results: a handle, or -1 with the DOS error in dos_last_error().
constexpr int kStdinHandle = 0, kStdoutHandle = 1, kStderrHandle = 2,
              kStdauxHandle = 3, kStdprnHandle = 4;
enum DosOpenMode { kDosRead = 0, kDosWrite = 1, kDosReadWrite = 2 };
int dos_open(const char* name, DosOpenMode mode);  // 3Dh: "NUL", "CON", "PRN", files
int dos_create(const char* name);                  // 3Ch: truncates
int dos_close(int handle);                         // 3Eh: 0 or -1
int dos_read(int handle, void* buffer, unsigned count);         // 3Fh
int dos_write(int handle, const void* buffer, unsigned count);  // 40h
int32_t dos_seek(int handle, int32_t offset, int whence);       // 42h
int dos_dup(int handle);                  // 45h
int dos_force_dup(int handle, int target);  // 46h: 0 or -1
int dos_last_error();
const char* dos_error_text(int error);

// Streams.  Modes "r", "rb", "ra" (read, text: only the first letter is
// taken), "w", "wb", "a", "ab".  A text stream writes LF as CR LF, reads
// CR LF as LF and ends a read at Ctrl-Z.  fclose closes the handle.
extern FILE* dos_stdin;
extern FILE* dos_stdout;
extern FILE* dos_stderr;
extern FILE* dos_stdprn;
FILE* dos_fopen(const char* name, const char* mode);
// Closes the stream's handle and opens `name` on it: the lowest free handle,
// which is the one just closed when the table was full below it.
FILE* dos_freopen(const char* name, const char* mode, FILE* stream);
int dos_fileno(FILE* stream);

// Find first / next (4Eh / 4Fh).  Attribute 0 finds normal files only.
// Names are 8.3, upper case.  Results: 0, or 18 (no more files).
struct DosFindData {
  char name[13];
  uint16_t date;
  uint16_t time;
  uint32_t size;
  uint32_t position;  // the search's own state
  char pattern[13];
};
int dos_find_first(const char* pattern, uint8_t attribute, DosFindData* data);
int dos_find_next(DosFindData* data);

// 5700h: the last-write date and time words of an open file.
//   date: (year - 1980) << 9 | month << 5 | day
//   time: hour << 11 | minute << 5 | second / 2
int dos_get_file_time(int handle, uint16_t* date, uint16_t* time);

// 36h on the default drive (drive 0).  Fields as wide as a modern disk needs.
struct DosDiskFree {
  uint32_t available_clusters;
  uint32_t total_clusters;
  uint16_t sectors_per_cluster;
  uint16_t bytes_per_sector;
};
int dos_disk_free(int drive, DosDiskFree* result);  // 0 or -1

// 2Ah and 2Ch.  Weekday 0 is Sunday.
struct DosDate { uint16_t year; uint8_t month, day, weekday; };
struct DosTime { uint8_t hour, minute, second, hundredths; };
DosDate dos_get_date();
DosTime dos_get_time();

// 4Ch: ends the program with that status.  Does not return.
[[noreturn]] void dos_exit(int status);

// The C run time's atexit: `function` runs when the program ends -- by
// returning from its entry, by dos_exit, or by the end of the run the host
// asks for (a termination signal) -- newest first, before the streams are
// flushed.  At most kDosExitFunctions; 0, or -1 when full.
constexpr int kDosExitFunctions = 8;
int dos_atexit(void (*function)());

// Bytes the program holds for a handle in a buffer of its own: should the
// process die of a fault, the host writes `*count` bytes from `buffer` to
// the handle's file on its way out.  A null buffer forgets them.
void dos_crash_buffer(int handle, const uint8_t* buffer, const volatile uint16_t* count);
