// MS-DOS of the machine: the handle table, the devices, host files in one
// directory, stdio streams on handles, find first/next, file times, free
// space, date and time.  It knows nothing of the rest of the machine; the
// console, keyboard, printer and clock reach it through DosHooks.
//
// Handle table: 20 handles, each free or naming an entry of the open-file
// table (20 entries with reference counts; dup shares an entry, close drops
// a reference, the last one closes the host file).  At reset:
//   0 stdin, 1 stdout, 2 stderr  one CON entry, read/write, 3 references
//   3 stdaux                     AUX: writes vanish, reads give end of file
//   4 stdprn                     PRN: bytes to printer_write
// Open and create take the lowest free handle.
//
// Devices by name, any case, with or without a trailing ':':
//   CON  reads are cooked line input from the keys (echoed, BS edits,
//        127 characters, Return gives CR LF), writes go to console_write
//   NUL  writes vanish, reads give end of file
//   AUX  as NUL
//   PRN  writes go to printer_write, reads give end of file
//
// Files: a name without '/' is looked up in the directory without regard to
// case and used under its real name; a new file gets the name as given.  A
// name with '/' is a host path (relative to the directory, or absolute),
// used as given.  Only regular files open.  A message file, tekben.cfg or
// tnc231.cfg opened for reading that is UTF-8 is read as Shift-JIS
// (utf8_text.h).
//
// Errors (last_error(), the find results, get_file_time's result):
//   1 invalid function   2 file not found     3 path not found
//   4 too many open files 5 access denied     6 invalid handle
//   12 invalid access code 15 invalid drive   18 no more files
// error_text() adds the host's strerror text when a host error caused the
// last error.
//
// Writes: what a full disk (or an I/O error) will not take is kept, up to
// 1 MiB a file, and written in order by later writes and by retry_writes(),
// which the machine calls every few seconds while writes_waiting(); a file
// closed with bytes still waiting gives them up.  Each step is a notice.
//
// Streams are glibc fopencookie FILE*s over a handle: text (the default) or
// binary ('b').  Text writes LF as CR LF, reads CR LF as LF (a lone CR stays)
// and ends at the first Ctrl-Z.  A stream writes through its handle number,
// so force_dup onto that number redirects the stream.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include "platform/dos.h"
#include "platform/host/clock.h"
#include "platform/pc98/write_behind.h"

namespace pc98 {

struct DosHooks {
  std::function<void(uint8_t)> console_write;  // a byte to the console (it interprets escapes)
  std::function<bool()> key_waiting;           // a key is queued (may idle the machine first)
  std::function<uint8_t()> read_key;           // the next key, waiting (idling) for one
  std::function<void(uint8_t)> printer_write;  // a byte to PRN
  std::function<host::LocalTime()> local_time; // the machine's local date and time
  std::function<void(int handle, const uint8_t*, unsigned)> file_written;  // what is written to a file
};
// A hook left empty is nothing attached: output is dropped, no key is ever
// waiting, read_key gives Return, and the host's local time is used.

struct DosConfig {
  std::string directory;                  // the current directory; empty is "."
  std::optional<DosDiskFree> disk_free;   // fixed free space (tests); else statvfs(directory)
};

enum DosError : int {
  kDosNoError = 0,
  kDosInvalidFunction = 1,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyOpenFiles = 4,
  kDosAccessDenied = 5,
  kDosInvalidHandle = 6,
  kDosInvalidAccess = 12,
  kDosInvalidDrive = 15,
  kDosNoMoreFiles = 18,
};

constexpr int kDosHandleCount = 20;
constexpr int kDosOpenFileCount = 20;
constexpr int kDosStreamCount = 20;  // including the four standard streams
constexpr int kDosLineMax = 127;     // characters of one CON input line

class DosKernel {
 public:
  DosKernel(DosHooks hooks, DosConfig config);
  ~DosKernel();
  DosKernel(const DosKernel&) = delete;
  DosKernel& operator=(const DosKernel&) = delete;

  // Closes every stream and handle and sets up the start table and the four
  // standard streams anew; FILE*s from before are gone.
  void reset();
  // What the C run time does before DOS ends a program: every stream's
  // buffered output is written.
  void flush_all();

  bool key_waiting();
  uint8_t read_key();

  int open(const char* name, DosOpenMode mode);
  int create(const char* name);
  int close(int handle);
  int read(int handle, void* buffer, unsigned count);
  int write(int handle, const void* buffer, unsigned count);
  int32_t seek(int handle, int32_t offset, int whence);
  int dup(int handle);
  int force_dup(int handle, int target);
  int last_error() const { return last_error_; }
  const char* error_text(int error);

  FILE* stdin_stream() const { return stdin_; }
  FILE* stdout_stream() const { return stdout_; }
  FILE* stderr_stream() const { return stderr_; }
  FILE* stdprn_stream() const { return stdprn_; }
  FILE* fopen(const char* name, const char* mode);
  FILE* freopen(const char* name, const char* mode, FILE* stream);
  int fileno(FILE* stream);

  int find_first(const char* pattern, uint8_t attribute, DosFindData* data);
  int find_next(DosFindData* data);
  int get_file_time(int handle, uint16_t* date, uint16_t* time);  // 0 or the error
  int disk_free(int drive, DosDiskFree* result);                   // 0 or -1
  DosDate get_date();
  DosTime get_time();

  // The host descriptor of a handle's file, or -1 (a device, a free handle).
  int host_fd(int handle) const;

  bool writes_waiting() const;
  void retry_writes();
  // Bytes given up since the reset (or still waiting): a file is incomplete.
  uint64_t bytes_lost() const;

  // For tests: the open-file entry behind a handle and its reference count
  // (-1 and 0 for a free handle).
  int entry_of(int handle) const;
  int entry_refs(int handle) const;

 private:
  static constexpr uint8_t kCtrlZ = 0x1A;
  static constexpr uint8_t kCr = 0x0D;
  static constexpr uint8_t kLf = 0x0A;
  static constexpr uint8_t kBs = 0x08;

  enum class Device : uint8_t { kFile, kCon, kNul, kAux, kPrn };
  struct OpenFile {
    int refs = 0;  // 0: the entry is free
    Device device = Device::kFile;
    DosOpenMode access = kDosRead;
    int fd = -1;  // host descriptor of a file
  };
  struct StreamMode {
    DosOpenMode access;
    char kind;  // 'r', 'w' or 'a'
    bool text;
  };
  // The cookie of one stream.
  struct Stream {
    DosKernel* kernel = nullptr;
    FILE* file = nullptr;  // null: the slot is free
    int handle = -1;       // -1 once its handle is gone
    bool text = true;
    bool append = false;
    bool at_ctrl_z = false;   // end of file from here (the Ctrl-Z stays unread)
    bool cr_pending = false;  // a CR was read; an LF may follow
    uint16_t raw_pos = 0, raw_len = 0;
    uint8_t raw[512];
  };

  int fail(int error, int host_errno = 0);
  void settle_writes(int entry, int fd);
  int entry_index(const OpenFile& f) const { return static_cast<int>(&f - files_.data()); }
  OpenFile* entry(int handle);
  int free_handle() const;
  int install(Device device, DosOpenMode access, int fd);  // a new entry on the lowest free handle
  void release(int handle);
  int open_file(const char* name, int flags, DosOpenMode access);
  int shift_jis_view(int fd, const std::string& path, const struct stat& st);
  std::string directory() const;
  std::string resolve(const char* name) const;
  int host_error(int host_errno, const std::string& path);
  int64_t seek64(int handle, int64_t offset, int whence);
  int con_read(uint8_t* buffer, unsigned count);
  void con_collect_line();
  void echo(uint8_t byte);
  int open_stream_handle(const char* name, const StreamMode& mode);
  FILE* make_stream(int handle, bool text, bool append);
  Stream* stream_of(FILE* file);
  int find_in_directory(DosFindData* data);
  host::LocalTime now();

  static ssize_t stream_read(void* cookie, char* buffer, size_t size);
  static ssize_t stream_write(void* cookie, const char* buffer, size_t size);
  static int stream_seek(void* cookie, off64_t* offset, int whence);
  static int stream_close(void* cookie);

  DosHooks hooks_;
  DosConfig config_;
  std::array<int8_t, kDosHandleCount> handles_{};  // entry index, -1 free
  std::array<OpenFile, kDosOpenFileCount> files_{};
  std::array<std::string, kDosOpenFileCount> names_{};  // a file's name, for notices
  std::array<std::unique_ptr<WriteBehind>, kDosOpenFileCount> behind_{};
  uint64_t bytes_lost_ = 0;
  std::array<Stream, kDosStreamCount> streams_{};
  FILE* stdin_ = nullptr;
  FILE* stdout_ = nullptr;
  FILE* stderr_ = nullptr;
  FILE* stdprn_ = nullptr;
  // CON's input line: the characters, CR LF, and how far they have been read.
  uint8_t con_line_[kDosLineMax + 2] = {};
  int con_len_ = 0, con_pos_ = 0;
  int last_error_ = 0;
  int last_errno_ = 0;  // the host error behind last_error_, or 0
  std::string error_text_;
  std::vector<std::string> unmapped_told_;  // file versions whose unmapped characters were told
};

}  // namespace pc98
