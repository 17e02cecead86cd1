#include "platform/pc98/dos_kernel.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "platform/host/notices.h"
#include "platform/pc98/utf8_text.h"

namespace pc98 {
namespace {

constexpr uint8_t kCtrlZ = 0x1A;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kBs = 0x08;

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_name(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (upper(*a) != upper(*b)) return false;
  return *a == *b;
}

// CON, NUL, PRN, AUX in any case, with or without one trailing ':'.
bool device_named(const char* name, const char* device) {
  size_t n = std::strlen(name);
  if (n > 0 && name[n - 1] == ':') --n;
  return n == std::strlen(device) && std::equal(name, name + n, device,
                                                [](char a, char b) { return upper(a) == b; });
}

// Characters DOS allows in a file name, besides letters and digits.  Bytes
// from 80h up are left out: a host name in UTF-8 would show as nonsense on
// the PC-98 screen.
bool dos_name_char(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return c != '\0' && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

// The 8.3 form of a host name, upper case, or false when it has none: one to
// eight name characters, optionally a dot and one to three more.
bool dos_name(const char* host, char out[13]) {
  const char* dot = std::strchr(host, '.');
  const size_t base = dot ? static_cast<size_t>(dot - host) : std::strlen(host);
  const size_t ext = dot ? std::strlen(dot + 1) : 0;
  if (base < 1 || base > 8 || (dot && (ext < 1 || ext > 3))) return false;
  for (size_t i = 0; i < base; ++i)
    if (!dos_name_char(host[i])) return false;
  for (size_t i = 0; i < ext; ++i)
    if (!dos_name_char(dot[1 + i])) return false;
  size_t n = 0;
  for (const char* p = host; *p; ++p) out[n++] = upper(*p);
  out[n] = '\0';
  return true;
}

// A search pattern as DOS keeps it: 8 + 3 characters, blank-padded, '*'
// turned into '?' up to the end of its part.  Name parts longer than 8 or 3
// are cut, as DOS cuts them.
void search_template(const char* pattern, char out[12]) {
  std::memset(out, ' ', 11);
  out[11] = '\0';
  const char* p = pattern;
  for (int i = 0; *p && *p != '.'; ++p) {
    if (*p == '*') {
      for (; i < 8; ++i) out[i] = '?';
    } else if (i < 8) {
      out[i++] = upper(*p);
    }
  }
  if (*p == '.') ++p;
  for (int i = 0; *p; ++p) {
    if (*p == '*') {
      for (; i < 3; ++i) out[8 + i] = '?';
    } else if (i < 3) {
      out[8 + i++] = upper(*p);
    }
  }
}

bool template_matches(const char* tmpl, const char* name83) {
  char form[11];
  std::memset(form, ' ', sizeof form);
  const char* dot = std::strchr(name83, '.');
  const size_t base = dot ? static_cast<size_t>(dot - name83) : std::strlen(name83);
  std::memcpy(form, name83, base);
  if (dot) std::memcpy(form + 8, dot + 1, std::strlen(dot + 1));
  for (int i = 0; i < 11; ++i)
    if (tmpl[i] != '?' && tmpl[i] != form[i]) return false;
  return true;
}

// DOS date and time words.  DOS dates run from 1980 to 2107; a time
// outside clamps to the nearest end.
void dos_words(int year, int month, int day, int hour, int minute, int second, uint16_t* date,
               uint16_t* time) {
  if (year < 1980) {
    *date = (1 << 5) | 1;
    *time = 0;
  } else if (year > 2107) {
    *date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    *time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
  } else {
    *date = static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
    // A leap second (60) would spill into the minutes.
    *time = static_cast<uint16_t>((hour << 11) | (minute << 5) | std::min(second, 59) / 2);
  }
}

// The words of a host time, in local time.
void host_time_words(time_t t, uint16_t* date, uint16_t* time) {
  tm lt{};
  if (!localtime_r(&t, &lt)) {
    dos_words(t < 0 ? 0 : INT_MAX, 1, 1, 0, 0, 0, date, time);
    return;
  }
  dos_words(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, date, time);
}

uint32_t saturate32(uint64_t value) { return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value); }

const char* base_text(int error) {
  switch (error) {
    case kDosNoError: return "no error";
    case kDosInvalidFunction: return "invalid function";
    case kDosFileNotFound: return "file not found";
    case kDosPathNotFound: return "path not found";
    case kDosTooManyOpenFiles: return "too many open files";
    case kDosAccessDenied: return "access denied";
    case kDosInvalidHandle: return "invalid handle";
    case kDosInvalidAccess: return "invalid access code";
    case kDosInvalidDrive: return "invalid drive";
    case kDosNoMoreFiles: return "no more files";
    default: return "unknown error";
  }
}

// What fopen's mode asks for.  The run time takes the first letter as the
// access and then 'b', 't' and '+' until a letter it does not know, so "ra"
// is a text stream for reading.
bool parse_mode(const char* mode, char* kind, bool* update, bool* text) {
  if (!mode || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) return false;
  *kind = mode[0];
  *update = false;
  *text = true;
  for (const char* p = mode + 1; *p; ++p) {
    if (*p == 'b') *text = false;
    else if (*p == 't') *text = true;
    else if (*p == '+') *update = true;
    else break;
  }
  return true;
}

}  // namespace

DosKernel::DosKernel(DosHooks hooks, DosConfig config) : hooks_(std::move(hooks)), config_(std::move(config)) {
  handles_.fill(-1);
  reset();
}

DosKernel::~DosKernel() {
  for (Stream& s : streams_)
    if (s.file) std::fclose(s.file);
  for (size_t e = 0; e < files_.size(); ++e) {
    if (files_[e].refs > 0 && files_[e].fd >= 0) {
      settle_writes(static_cast<int>(e), files_[e].fd);
      ::close(files_[e].fd);
    }
  }
}

void DosKernel::flush_all() {
  for (Stream& stream : streams_)
    if (stream.file) std::fflush(stream.file);
}

void DosKernel::reset() {
  for (Stream& s : streams_)
    if (s.file) std::fclose(s.file);  // the close callback frees the slot
  for (int h = 0; h < kDosHandleCount; ++h)
    if (handles_[h] >= 0) release(h);
  for (size_t e = 0; e < files_.size(); ++e) {
    OpenFile& f = files_[e];
    if (f.refs > 0 && f.fd >= 0) {
      settle_writes(static_cast<int>(e), f.fd);
      ::close(f.fd);
    }
    f = OpenFile{};
  }
  bytes_lost_ = 0;
  con_len_ = con_pos_ = 0;
  last_error_ = last_errno_ = 0;

  files_[0] = OpenFile{3, Device::kCon, kDosReadWrite, -1};
  handles_[kStdinHandle] = handles_[kStdoutHandle] = handles_[kStderrHandle] = 0;
  files_[1] = OpenFile{1, Device::kAux, kDosReadWrite, -1};
  handles_[kStdauxHandle] = 1;
  files_[2] = OpenFile{1, Device::kPrn, kDosWrite, -1};
  handles_[kStdprnHandle] = 2;

  // Console output must appear at once; the printer stream is binary, as
  // the DOS run time opens it.
  stdin_ = make_stream(kStdinHandle, true, false);
  stdout_ = make_stream(kStdoutHandle, true, false);
  stderr_ = make_stream(kStderrHandle, true, false);
  stdprn_ = make_stream(kStdprnHandle, false, false);
  for (FILE* f : {stdout_, stderr_, stdprn_})
    if (f) std::setvbuf(f, nullptr, _IONBF, 0);
}

// ---- keys -----------------------------------------------------------------

bool DosKernel::key_waiting() { return hooks_.key_waiting ? hooks_.key_waiting() : false; }

uint8_t DosKernel::read_key() { return hooks_.read_key ? hooks_.read_key() : kCr; }

// ---- the handle table -------------------------------------------------------

int DosKernel::fail(int error, int host_errno) {
  last_error_ = error;
  last_errno_ = host_errno;
  return -1;
}

DosKernel::OpenFile* DosKernel::entry(int handle) {
  if (handle < 0 || handle >= kDosHandleCount || handles_[handle] < 0) return nullptr;
  return &files_[handles_[handle]];
}

int DosKernel::free_handle() const {
  for (int h = 0; h < kDosHandleCount; ++h)
    if (handles_[h] < 0) return h;
  return -1;
}

int DosKernel::install(Device device, DosOpenMode access, int fd) {
  const int h = free_handle();
  int e = 0;
  while (e < kDosOpenFileCount && files_[e].refs > 0) ++e;
  if (h < 0 || e == kDosOpenFileCount) {
    if (fd >= 0) ::close(fd);
    return fail(kDosTooManyOpenFiles);
  }
  files_[e] = OpenFile{1, device, access, fd};
  handles_[h] = static_cast<int8_t>(e);
  return h;
}

void DosKernel::release(int handle) {
  OpenFile& f = files_[handles_[handle]];
  handles_[handle] = -1;
  if (--f.refs == 0) {
    settle_writes(entry_index(f), f.fd);
    if (f.fd >= 0) ::close(f.fd);
    f = OpenFile{};
  }
}

void DosKernel::settle_writes(int e, int fd) {
  std::unique_ptr<WriteBehind>& behind = behind_[e];
  if (!behind) return;
  if (fd >= 0) behind->abandon(fd);
  bytes_lost_ += behind->lost();
  behind.reset();
}

bool DosKernel::writes_waiting() const {
  for (const auto& behind : behind_)
    if (behind && behind->waiting()) return true;
  return false;
}

void DosKernel::retry_writes() {
  for (size_t e = 0; e < files_.size(); ++e)
    if (behind_[e] && behind_[e]->waiting()) behind_[e]->retry(files_[e].fd);
}

uint64_t DosKernel::bytes_lost() const {
  uint64_t lost = bytes_lost_;
  for (const auto& behind : behind_)
    if (behind) lost += behind->lost() + behind->kept();
  return lost;
}

std::string DosKernel::directory() const { return config_.directory.empty() ? "." : config_.directory; }

std::string DosKernel::resolve(const char* name) const {
  if (std::strchr(name, '/')) return name[0] == '/' ? std::string(name) : directory() + "/" + name;
  // An exact match wins; else the first case-insensitive match in name
  // order, so that two names differing only in case resolve the same way
  // every time.
  std::string found;
  if (DIR* d = opendir(directory().c_str())) {
    while (const dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, name) == 0) {
        found = e->d_name;
        break;
      }
      if (same_name(e->d_name, name) && (found.empty() || found > e->d_name)) found = e->d_name;
    }
    closedir(d);
  }
  return directory() + "/" + (found.empty() ? std::string(name) : found);
}

int DosKernel::host_error(int host_errno, const std::string& path) {
  switch (host_errno) {
    case ENOENT: {
      // A missing file in a missing directory is a missing path.
      const size_t slash = path.rfind('/');
      const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
      struct stat st;
      const bool dir_ok = ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      return fail(dir_ok ? kDosFileNotFound : kDosPathNotFound, host_errno);
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return fail(kDosPathNotFound, host_errno);
    case EMFILE:
    case ENFILE: return fail(kDosTooManyOpenFiles, host_errno);
    default: return fail(kDosAccessDenied, host_errno);
  }
}

int DosKernel::open_file(const char* name, int flags, DosOpenMode access) {
  if (!name || !*name) return fail(kDosFileNotFound);
  if (free_handle() < 0) return fail(kDosTooManyOpenFiles);
  const std::string path = resolve(name);
  // O_NONBLOCK so that a FIFO cannot hang the open; only regular files pass.
  int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return host_error(errno, path);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(kDosAccessDenied);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (access == kDosRead && is_program_text_file(name)) fd = shift_jis_view(fd, path, st);
  const int h = install(Device::kFile, access, fd);
  if (h >= 0) names_[handles_[h]] = path.substr(path.rfind('/') + 1);
  return h;
}

// A program text file in UTF-8 is read as Shift-JIS; what Shift-JIS cannot
// hold is told once for each version of the file.
int DosKernel::shift_jis_view(int fd, const std::string& path, const struct stat& st) {
  size_t unmapped = 0;
  const int converted = converted_descriptor(fd, &unmapped);
  if (converted < 0) return fd;
  ::close(fd);
  if (unmapped > 0) {
    const std::string version = path + "@" + std::to_string(st.st_mtim.tv_sec) + "." +
                                std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_size);
    if (std::find(unmapped_told_.begin(), unmapped_told_.end(), version) == unmapped_told_.end()) {
      unmapped_told_.push_back(version);
      const size_t slash = path.rfind('/');
      host::post_notice(path.substr(slash + 1) + ": " + std::to_string(unmapped) +
                        (unmapped == 1 ? " character" : " characters") +
                        " that Shift-JIS cannot hold read as \"?\"");
    }
  }
  return converted;
}

int DosKernel::open(const char* name, DosOpenMode mode) {
  if (mode != kDosRead && mode != kDosWrite && mode != kDosReadWrite) return fail(kDosInvalidAccess);
  if (name) {
    if (device_named(name, "CON")) return install(Device::kCon, mode, -1);
    if (device_named(name, "NUL")) return install(Device::kNul, mode, -1);
    if (device_named(name, "AUX")) return install(Device::kAux, mode, -1);
    if (device_named(name, "PRN")) return install(Device::kPrn, mode, -1);
  }
  const int flags = mode == kDosRead ? O_RDONLY : mode == kDosWrite ? O_WRONLY : O_RDWR;
  return open_file(name, flags, mode);
}

int DosKernel::create(const char* name) {
  if (name && (device_named(name, "CON") || device_named(name, "NUL") || device_named(name, "AUX") ||
               device_named(name, "PRN")))
    return open(name, kDosReadWrite);
  return open_file(name, O_RDWR | O_CREAT | O_TRUNC, kDosReadWrite);
}

int DosKernel::close(int handle) {
  if (!entry(handle)) return fail(kDosInvalidHandle);
  release(handle);
  return 0;
}

int DosKernel::read(int handle, void* buffer, unsigned count) {
  OpenFile* f = entry(handle);
  if (!f) return fail(kDosInvalidHandle);
  if (f->access == kDosWrite) return fail(kDosAccessDenied);
  count = std::min(count, static_cast<unsigned>(INT_MAX));
  switch (f->device) {
    case Device::kCon: return con_read(static_cast<uint8_t*>(buffer), count);
    case Device::kNul:
    case Device::kAux:
    case Device::kPrn: return 0;
    case Device::kFile: break;
  }
  ssize_t n;
  do n = ::read(f->fd, buffer, count);
  while (n < 0 && errno == EINTR);
  return n < 0 ? fail(kDosAccessDenied, errno) : static_cast<int>(n);
}

int DosKernel::write(int handle, const void* buffer, unsigned count) {
  OpenFile* f = entry(handle);
  if (!f) return fail(kDosInvalidHandle);
  if (f->access == kDosRead) return fail(kDosAccessDenied);
  count = std::min(count, static_cast<unsigned>(INT_MAX));
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  switch (f->device) {
    case Device::kCon:
      for (unsigned i = 0; i < count; ++i) echo(bytes[i]);
      return static_cast<int>(count);
    case Device::kPrn:
      if (hooks_.printer_write)
        for (unsigned i = 0; i < count; ++i) hooks_.printer_write(bytes[i]);
      return static_cast<int>(count);
    case Device::kNul:
    case Device::kAux: return static_cast<int>(count);
    case Device::kFile: break;
  }
  // A write of nothing does nothing here (on DOS it would cut the file at
  // the handle's position).  What a full disk will not take is kept and
  // written later, in order (write_behind.h).
  std::unique_ptr<WriteBehind>& behind = behind_[handles_[handle]];
  if (behind && behind->waiting()) {
    behind->add(bytes, count);
    behind->retry(f->fd);
    return static_cast<int>(count);
  }
  unsigned done = 0;
  while (done < count) {
    const ssize_t n = ::write(f->fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    const int error = n == 0 ? ENOSPC : n < 0 ? errno : 0;
    if (error != 0 && WriteBehind::keeps_for(error)) {
      if (!behind) behind = std::make_unique<WriteBehind>(names_[handles_[handle]]);
      behind->keep(bytes + done, count - done, error);
      return static_cast<int>(count);
    }
    if (n < 0) return done > 0 ? static_cast<int>(done) : fail(kDosAccessDenied, errno);
    done += static_cast<unsigned>(n);
  }
  return static_cast<int>(done);
}

int64_t DosKernel::seek64(int handle, int64_t offset, int whence) {
  OpenFile* f = entry(handle);
  if (!f) return fail(kDosInvalidHandle);
  if (whence < 0 || whence > 2) return fail(kDosInvalidFunction);
  if (f->device != Device::kFile) return 0;
  const off_t pos = ::lseek(f->fd, offset, whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END);
  return pos < 0 ? fail(kDosInvalidFunction, errno) : static_cast<int64_t>(pos);
}

int32_t DosKernel::seek(int handle, int32_t offset, int whence) {
  return static_cast<int32_t>(seek64(handle, offset, whence));
}

int DosKernel::dup(int handle) {
  OpenFile* f = entry(handle);
  if (!f) return fail(kDosInvalidHandle);
  const int h = free_handle();
  if (h < 0) return fail(kDosTooManyOpenFiles);
  handles_[h] = handles_[handle];
  ++f->refs;
  return h;
}

int DosKernel::force_dup(int handle, int target) {
  OpenFile* f = entry(handle);
  if (!f || target < 0 || target >= kDosHandleCount) return fail(kDosInvalidHandle);
  if (target == handle) return 0;
  if (handles_[target] >= 0) release(target);  // the source keeps its entry alive
  handles_[target] = handles_[handle];
  ++f->refs;
  return 0;
}

const char* DosKernel::error_text(int error) {
  if (error != last_error_ || last_errno_ == 0) return base_text(error);
  error_text_ = std::string(base_text(error)) + " (" + std::strerror(last_errno_) + ")";
  return error_text_.c_str();
}

int DosKernel::host_fd(int handle) const {
  const int e = entry_of(handle);
  return e < 0 || files_[e].device != Device::kFile ? -1 : files_[e].fd;
}

int DosKernel::entry_of(int handle) const {
  return (handle < 0 || handle >= kDosHandleCount) ? -1 : handles_[handle];
}

int DosKernel::entry_refs(int handle) const {
  const int e = entry_of(handle);
  return e < 0 ? 0 : files_[e].refs;
}

// ---- CON --------------------------------------------------------------------

void DosKernel::echo(uint8_t byte) {
  if (hooks_.console_write) hooks_.console_write(byte);
}

// Cooked line input: keys are echoed until Return; BS takes back the last
// character; keys past 127 characters are ignored.  Ctrl-C is a plain key.
void DosKernel::con_collect_line() {
  int n = 0;
  for (;;) {
    const uint8_t key = read_key();
    if (key == kCr) break;
    if (key == kBs) {
      if (n > 0) {
        --n;
        echo(kBs);
        echo(' ');
        echo(kBs);
      }
      continue;
    }
    if (n >= kDosLineMax) continue;
    con_line_[n++] = key;
    echo(key);
  }
  echo(kCr);
  echo(kLf);
  con_line_[n++] = kCr;
  con_line_[n++] = kLf;
  con_len_ = n;
  con_pos_ = 0;
}

int DosKernel::con_read(uint8_t* buffer, unsigned count) {
  if (count == 0) return 0;
  if (con_pos_ == con_len_) con_collect_line();
  const int n = std::min(static_cast<int>(count), con_len_ - con_pos_);  // count is at most INT_MAX
  std::memcpy(buffer, con_line_ + con_pos_, static_cast<size_t>(n));
  con_pos_ += n;
  if (con_pos_ == con_len_) con_pos_ = con_len_ = 0;
  return n;
}

// ---- streams ----------------------------------------------------------------

int DosKernel::open_stream_handle(const char* name, const StreamMode& mode) {
  switch (mode.kind) {
    case 'r': return open(name, mode.access);
    case 'w': return create(name);
    default: {
      int h = open(name, mode.access);
      if (h < 0 && last_error_ == kDosFileNotFound) h = create(name);
      if (h >= 0) seek64(h, 0, 2);
      return h;
    }
  }
}

FILE* DosKernel::make_stream(int handle, bool text, bool append) {
  Stream* s = nullptr;
  for (Stream& slot : streams_)
    if (!slot.file) {
      s = &slot;
      break;
    }
  if (!s) {
    fail(kDosTooManyOpenFiles);
    return nullptr;
  }
  *s = Stream{};
  s->kernel = this;
  s->handle = handle;
  s->text = text;
  s->append = append;
  // Every stream is opened for update: the handle's access decides what
  // works, and freopen can turn a stream round.
  cookie_io_functions_t io{stream_read, stream_write, stream_seek, stream_close};
  s->file = fopencookie(s, "r+", io);
  if (!s->file) fail(kDosTooManyOpenFiles, errno);
  return s->file;
}

DosKernel::Stream* DosKernel::stream_of(FILE* file) {
  if (!file) return nullptr;
  for (Stream& s : streams_)
    if (s.file == file) return &s;
  return nullptr;
}

FILE* DosKernel::fopen(const char* name, const char* mode) {
  StreamMode m{};
  bool update = false;
  if (!parse_mode(mode, &m.kind, &update, &m.text)) {
    fail(kDosInvalidAccess);
    return nullptr;
  }
  m.access = update ? kDosReadWrite : m.kind == 'r' ? kDosRead : kDosWrite;
  if (std::none_of(streams_.begin(), streams_.end(), [](const Stream& s) { return !s.file; })) {
    fail(kDosTooManyOpenFiles);
    return nullptr;
  }
  const int h = open_stream_handle(name, m);
  if (h < 0) return nullptr;
  FILE* f = make_stream(h, m.text, m.kind == 'a');
  if (!f) close(h);
  return f;
}

FILE* DosKernel::freopen(const char* name, const char* mode, FILE* stream) {
  Stream* s = stream_of(stream);
  if (!s) {
    fail(kDosInvalidHandle);
    return nullptr;
  }
  std::fflush(stream);
  if (s->handle >= 0 && entry(s->handle)) release(s->handle);
  s->handle = -1;
  StreamMode m{};
  bool update = false;
  int h = -1;
  if (parse_mode(mode, &m.kind, &update, &m.text)) {
    m.access = update ? kDosReadWrite : m.kind == 'r' ? kDosRead : kDosWrite;
    h = open_stream_handle(name, m);
  } else {
    fail(kDosInvalidAccess);
  }
  if (h < 0) {
    // As the C library does: a failed reopen closes the stream.
    const int error = last_error_, host = last_errno_;
    std::fclose(stream);
    last_error_ = error;
    last_errno_ = host;
    return nullptr;
  }
  s->handle = h;
  s->text = m.text;
  s->append = m.kind == 'a';
  s->at_ctrl_z = s->cr_pending = false;
  s->raw_pos = s->raw_len = 0;
  std::clearerr(stream);
  return stream;
}

int DosKernel::fileno(FILE* stream) {
  Stream* s = stream_of(stream);
  if (!s || s->handle < 0) return fail(kDosInvalidHandle);
  return s->handle;
}

ssize_t DosKernel::stream_read(void* cookie, char* buffer, size_t size) {
  Stream& s = *static_cast<Stream*>(cookie);
  DosKernel& k = *s.kernel;
  if (s.handle < 0) {
    errno = EBADF;
    return -1;
  }
  size = std::min(size, static_cast<size_t>(INT_MAX));
  if (!s.text) {
    const int n = k.read(s.handle, buffer, static_cast<unsigned>(size));
    if (n < 0) errno = EIO;
    return n;
  }
  size_t out = 0;
  while (out < size && !s.at_ctrl_z) {
    if (s.raw_pos == s.raw_len) {
      // Never wait for more when there is something to give.
      if (out > 0) break;
      const int n = k.read(s.handle, s.raw, sizeof s.raw);
      if (n < 0) {
        errno = EIO;
        return -1;
      }
      if (n == 0) {
        if (s.cr_pending) {
          s.cr_pending = false;
          buffer[out++] = static_cast<char>(kCr);
        }
        break;
      }
      s.raw_pos = 0;
      s.raw_len = static_cast<uint16_t>(n);
      continue;
    }
    const uint8_t c = s.raw[s.raw_pos];
    if (s.cr_pending) {
      s.cr_pending = false;
      if (c == kLf) {
        ++s.raw_pos;
        buffer[out++] = static_cast<char>(kLf);
      } else {
        buffer[out++] = static_cast<char>(kCr);  // a lone CR; c comes next round
      }
      continue;
    }
    if (c == kCtrlZ) {
      s.at_ctrl_z = true;  // left unread, so a position query stops before it
      break;
    }
    ++s.raw_pos;
    if (c == kCr) s.cr_pending = true;
    else buffer[out++] = static_cast<char>(c);
  }
  return static_cast<ssize_t>(out);
}

ssize_t DosKernel::stream_write(void* cookie, const char* buffer, size_t size) {
  Stream& s = *static_cast<Stream*>(cookie);
  DosKernel& k = *s.kernel;
  if (s.handle < 0) {
    errno = EBADF;
    return -1;
  }
  if (s.append) k.seek64(s.handle, 0, 2);
  size = std::min(size, static_cast<size_t>(INT_MAX));
  if (!s.text) {
    const int n = k.write(s.handle, buffer, static_cast<unsigned>(size));
    if (n < 0) errno = EIO;
    return n;
  }
  uint8_t out[1024];
  size_t done = 0;
  while (done < size) {
    const size_t start = done;
    size_t o = 0;
    while (done < size && o + 2 <= sizeof out) {
      const auto c = static_cast<uint8_t>(buffer[done++]);
      if (c == kLf) out[o++] = kCr;
      out[o++] = c;
    }
    const int n = k.write(s.handle, out, static_cast<unsigned>(o));
    if (n < 0) {
      if (start > 0) return static_cast<ssize_t>(start);
      errno = EIO;
      return -1;
    }
    if (static_cast<size_t>(n) < o) {
      // Count the input bytes that went out whole.
      size_t in = start, written = 0;
      while (in < done) {
        const size_t len = buffer[in] == '\n' ? 2 : 1;
        if (written + len > static_cast<size_t>(n)) break;
        written += len;
        ++in;
      }
      return static_cast<ssize_t>(in);
    }
  }
  return static_cast<ssize_t>(size);
}

int DosKernel::stream_seek(void* cookie, off64_t* offset, int whence) {
  Stream& s = *static_cast<Stream*>(cookie);
  DosKernel& k = *s.kernel;
  if (s.handle < 0) {
    errno = EBADF;
    return -1;
  }
  // Bytes taken from the handle but not yet given to the stream.
  const int64_t unread = (s.raw_len - s.raw_pos) + (s.cr_pending ? 1 : 0);
  if (whence == SEEK_CUR && *offset == 0) {
    const int64_t pos = k.seek64(s.handle, 0, 1);
    if (pos < 0) {
      errno = EINVAL;
      return -1;
    }
    *offset = pos - unread;
    return 0;
  }
  const int64_t target = whence == SEEK_CUR ? *offset - unread : *offset;
  const int64_t pos = k.seek64(s.handle, target, whence == SEEK_SET ? 0 : whence == SEEK_CUR ? 1 : 2);
  if (pos < 0) {
    errno = EINVAL;
    return -1;
  }
  s.raw_pos = s.raw_len = 0;
  s.cr_pending = s.at_ctrl_z = false;
  *offset = pos;
  return 0;
}

int DosKernel::stream_close(void* cookie) {
  Stream& s = *static_cast<Stream*>(cookie);
  DosKernel& k = *s.kernel;
  const int result = s.handle >= 0 ? k.close(s.handle) : 0;
  for (FILE** std_stream : {&k.stdin_, &k.stdout_, &k.stderr_, &k.stdprn_})
    if (*std_stream == s.file) *std_stream = nullptr;
  s = Stream{};
  return result < 0 ? -1 : 0;
}

// ---- find first / next ------------------------------------------------------

// Normal files only: no directories, no hidden files (a name starting with
// '.', which has no 8.3 form either), nothing but regular files.  Host names that have no 8.3 form are not
// found, since the program lists and opens 8.3 names.  Files come in name
// order; the next one is the first name after the last one given, so a
// change to the directory between calls neither repeats nor skips a name.
int DosKernel::find_in_directory(DosFindData* data) {
  if (std::strlen(data->pattern) != 11) {
    last_error_ = kDosNoMoreFiles;
    last_errno_ = 0;
    return kDosNoMoreFiles;
  }
  DIR* d = opendir(directory().c_str());
  if (!d) {
    fail(kDosPathNotFound, errno);
    return kDosPathNotFound;
  }
  char best[13] = "";
  struct stat best_stat {};
  while (const dirent* e = readdir(d)) {
    char name[13];
    if (e->d_name[0] == '.' || !dos_name(e->d_name, name)) continue;
    if (!template_matches(data->pattern, name)) continue;
    if (data->name[0] && std::strcmp(name, data->name) <= 0) continue;
    if (best[0] && std::strcmp(name, best) >= 0) continue;
    struct stat st;
    if (::fstatat(dirfd(d), e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    std::memcpy(best, name, sizeof best);
    best_stat = st;
  }
  closedir(d);
  if (!best[0]) {
    data->pattern[0] = '\0';  // the search is over
    last_error_ = kDosNoMoreFiles;
    last_errno_ = 0;
    return kDosNoMoreFiles;
  }
  std::memcpy(data->name, best, sizeof data->name);
  host_time_words(best_stat.st_mtime, &data->date, &data->time);
  data->size = saturate32(static_cast<uint64_t>(best_stat.st_size));
  ++data->position;
  return 0;
}

int DosKernel::find_first(const char* pattern, uint8_t /*attribute: only normal files are ever found*/,
                          DosFindData* data) {
  *data = DosFindData{};
  if (!pattern || std::strchr(pattern, '/')) {
    fail(kDosPathNotFound);
    return kDosPathNotFound;
  }
  search_template(pattern, data->pattern);
  return find_in_directory(data);
}

int DosKernel::find_next(DosFindData* data) {
  data->name[sizeof data->name - 1] = '\0';
  data->pattern[sizeof data->pattern - 1] = '\0';
  return find_in_directory(data);
}

// ---- times, free space ------------------------------------------------------

host::LocalTime DosKernel::now() {
  if (hooks_.local_time) return hooks_.local_time();
  return host::RealClock().local_time();
}

int DosKernel::get_file_time(int handle, uint16_t* date, uint16_t* time) {
  OpenFile* f = entry(handle);
  if (!f) {
    fail(kDosInvalidHandle);
    return kDosInvalidHandle;
  }
  if (f->device != Device::kFile) {
    const host::LocalTime t = now();  // a device carries the time it is asked at
    dos_words(t.year, t.month, t.day, t.hour, t.minute, t.second, date, time);
    return 0;
  }
  struct stat st;
  if (::fstat(f->fd, &st) != 0) {
    fail(kDosAccessDenied, errno);
    return kDosAccessDenied;
  }
  host_time_words(st.st_mtime, date, time);
  return 0;
}

int DosKernel::disk_free(int drive, DosDiskFree* result) {
  if (drive != 0) return fail(kDosInvalidDrive);
  if (config_.disk_free) {
    *result = *config_.disk_free;
    return 0;
  }
  struct statvfs vfs;
  if (::statvfs(directory().c_str(), &vfs) != 0) return fail(kDosInvalidDrive, errno);
  const uint64_t frsize = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  const uint64_t spc = std::clamp<uint64_t>(frsize / 512, 1, UINT16_MAX);
  const uint64_t cluster = spc * 512;
  result->bytes_per_sector = 512;
  result->sectors_per_cluster = static_cast<uint16_t>(spc);
  // Cluster counts from bytes, so that a fragment size that is not a whole
  // number of clusters still counts right; more than 2^32 clusters saturate.
  const auto clusters = [&](uint64_t blocks) {
    const unsigned __int128 bytes = static_cast<unsigned __int128>(blocks) * frsize;
    const unsigned __int128 n = bytes / cluster;
    return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
  };
  result->available_clusters = clusters(vfs.f_bavail);
  result->total_clusters = clusters(vfs.f_blocks);
  return 0;
}

DosDate DosKernel::get_date() {
  const host::LocalTime t = now();
  return DosDate{static_cast<uint16_t>(t.year), static_cast<uint8_t>(t.month), static_cast<uint8_t>(t.day),
                 static_cast<uint8_t>(t.weekday)};
}

DosTime DosKernel::get_time() {
  const host::LocalTime t = now();
  return DosTime{static_cast<uint8_t>(t.hour), static_cast<uint8_t>(t.minute), static_cast<uint8_t>(t.second),
                 static_cast<uint8_t>(t.hundredths)};
}

}  // namespace pc98
