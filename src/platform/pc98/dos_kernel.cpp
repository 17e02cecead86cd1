// The DOS kernel: the handle table, the open-file entries, devices and host
// files; the console, streams, names and find are dos_con, dos_streams,
// dos_names and dos_find.
#include "platform/pc98/dos_kernel.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/host/notices.h"
#include "platform/pc98/dos_names.h"
#include "platform/pc98/utf8_text.h"

namespace pc98 {
namespace {

// Implements file handles as two fixed tables: handles_ maps a handle number to an entry of
// files_, which holds the device, access mode, host descriptor and reference count. names_ and
// behind_ run parallel to files_, by entry rather than by handle, so duplicated handles share
// them. Calls look the handle up with entry(), branch on the device, and report failure through
// fail(), which records the DOS and host errors. install() and release() pair up as the start and
// end of an open. File bytes refused by a full disk go to the entry's WriteBehind and are retried
// later or given up at the last close.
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

}  // namespace

DosKernel::DosKernel(DosHooks hooks, DosConfig config) : hooks_(std::move(hooks)), config_(std::move(config)) {
  // Must come before reset(): value-initialised handles are 0, which names entry 0, and reset()
  // would release twenty handles that were never installed.
  handles_.fill(-1);
  reset();
}

DosKernel::~DosKernel() {
  // Streams go first because closing one writes out its buffer through its handle, which needs the
  // entry and descriptor still open.
  for (Stream& s : streams_)
    if (s.file) std::fclose(s.file);
  for (size_t e = 0; e < files_.size(); ++e) {
    if (files_[e].refs > 0 && files_[e].fd >= 0) {
      settle_writes(static_cast<int>(e), files_[e].fd);
      ::close(files_[e].fd);
    }
  }
}

// This pushes buffered bytes as far as write(); what a full disk refuses there still waits in
// behind_ afterwards.
void DosKernel::flush_all() {
  for (Stream& stream : streams_)
    if (stream.file) std::fflush(stream.file);
}

void DosKernel::reset() {
  // Streams close before handles: their buffered output goes through the handle numbers released
  // in the next loop.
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
  // Cleared only now, since the closes above add the old run's losses through settle_writes().
  bytes_lost_ = 0;
  con_len_ = con_pos_ = 0;
  last_error_ = last_errno_ = 0;

  // The count of 3 matches the three handles set on the next line, so closing one or two of them
  // leaves CON open for the rest. Devices carry descriptor -1. With handles 0 to 4 taken here, the
  // first open after a reset gets 5.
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

// ---- the handle table -------------------------------------------------------

int DosKernel::fail(int error, int host_errno) {
  // Both values are set together, so a failure without a host cause clears the previous host error
  // and error_text() cannot attach it to the wrong message. The fixed -1 lets callers fail in one
  // return statement.
  last_error_ = error;
  last_errno_ = host_errno;
  return -1;
}

// Null for a number out of range or a free handle. The pointer aims into a fixed array, so it
// stays valid while other handles are opened or released.
DosKernel::OpenFile* DosKernel::entry(int handle) {
  if (handle < 0 || handle >= kDosHandleCount || handles_[handle] < 0) return nullptr;
  return &files_[handles_[handle]];
}

// Lowest first matters for redirection: after close(1), with 0 still in use, the next open lands
// on handle 1.
int DosKernel::free_handle() const {
  for (int h = 0; h < kDosHandleCount; ++h)
    if (handles_[h] < 0) return h;
  return -1;
}

// Takes ownership of fd: it is closed here if either table is full, so callers must not close it
// themselves.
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

// The handle must be in use; callers check that first, as the index is used unchecked.
void DosKernel::release(int handle) {
  OpenFile& f = files_[handles_[handle]];
  handles_[handle] = -1;
  if (--f.refs == 0) {
    // Settled before the close, because giving up the waiting bytes still takes the open
    // descriptor.
    settle_writes(entry_index(f), f.fd);
    if (f.fd >= 0) ::close(f.fd);
    f = OpenFile{};
  }
}

// Ends the entry's write-behind: waiting bytes are given up, the loss moves into the running
// total, and the object is dropped so that the next file to use this entry starts with none.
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

// Adds losses already settled to those of files still open. With 100 bytes settled and an open
// file that lost 20 and still keeps 30, the result is 150.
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
      // Keeps the smallest matching name in byte order: for "test.dat", "TEST.DAT" beats
      // "Test.dat" whichever readdir gives first.
      if (dos_same_name(e->d_name, name) && (found.empty() || found > e->d_name)) found = e->d_name;
    }
    closedir(d);
  }
  // With no match the name is used as given: create() makes the new file under it, and a plain
  // open fails with ENOENT.
  return directory() + "/" + (found.empty() ? std::string(name) : found);
}

// Takes errno as an argument because the stat() below may overwrite it.
int DosKernel::host_error(int host_errno, const std::string& path) {
  switch (host_errno) {
    case ENOENT: {
      // A missing file in a missing directory is a missing path.
      const size_t slash = path.rfind('/');
      // For "data/sub/a.dat" the parent is "data/sub": if that is a directory the error is 2,
      // otherwise 3. A slash at position 0 means the root, which substr would turn into an empty
      // string.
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
  // Checked before the host open, since O_CREAT and O_TRUNC would otherwise create or empty a file
  // that then gets no handle.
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
  // Only read-only opens are converted; a handle that can write works on the file's real bytes.
  if (access == kDosRead && is_program_text_file(name)) fd = shift_jis_view(fd, path, st);
  const int h = install(Device::kFile, access, fd);
  // Stored after install(), which chooses the entry. resolve() returns a path with a slash in it,
  // so this is its last component.
  if (h >= 0) names_[handles_[h]] = path.substr(path.rfind('/') + 1);
  return h;
}

// A program text file in UTF-8 is read as Shift-JIS; what Shift-JIS cannot
// hold is told once for each version of the file.
int DosKernel::shift_jis_view(int fd, const std::string& path, const struct stat& st) {
  size_t unmapped = 0;
  const int converted = converted_descriptor(fd, &unmapped);
  // No conversion: the caller keeps its own descriptor. Otherwise the converted one replaces it
  // and the old one is closed.
  if (converted < 0) return fd;
  ::close(fd);
  if (unmapped > 0) {
    // Path, modification time and size identify a version, so reopening an unchanged file is
    // silent and an edited one is reported again. reset() leaves the list alone.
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
    // Device names are tried before the directory, and a device needs no descriptor.
    if (dos_device_named(name, "CON")) return install(Device::kCon, mode, -1);
    if (dos_device_named(name, "NUL")) return install(Device::kNul, mode, -1);
    if (dos_device_named(name, "AUX")) return install(Device::kAux, mode, -1);
    if (dos_device_named(name, "PRN")) return install(Device::kPrn, mode, -1);
  }
  const int flags = mode == kDosRead ? O_RDONLY : mode == kDosWrite ? O_WRONLY : O_RDWR;
  return open_file(name, flags, mode);
}

int DosKernel::create(const char* name) {
  if (name && (dos_device_named(name, "CON") || dos_device_named(name, "NUL") || dos_device_named(name, "AUX") ||
               dos_device_named(name, "PRN")))
    return open(name, kDosReadWrite);
  // Since the name goes through resolve(), creating "test.dat" empties an existing "TEST.DAT"
  // instead of adding a second file.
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
  // Keeps the byte count within the int result, where negative means failure.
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
  // The hook sees the bytes before the disk does, so it is told of them even if they end up
  // waiting or the write fails.
  if (hooks_.file_written) hooks_.file_written(handle, bytes, count);
  // A write of nothing does nothing here (on DOS it would cut the file at
  // the handle's position).  What a full disk will not take is kept and
  // written later, in order (write_behind.h).
  std::unique_ptr<WriteBehind>& behind = behind_[handles_[handle]];
  // Once bytes wait, later ones must queue behind them; writing directly would put them in the
  // file ahead of older data. The program is told that all were written.
  if (behind && behind->waiting()) {
    behind->add(bytes, count);
    behind->retry(f->fd);
    return static_cast<int>(count);
  }
  unsigned done = 0;
  while (done < count) {
    const ssize_t n = ::write(f->fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing is treated as a full disk.
    const int error = n == 0 ? ENOSPC : n < 0 ? errno : 0;
    if (error != 0 && WriteBehind::keeps_for(error)) {
      if (!behind) behind = std::make_unique<WriteBehind>(names_[handles_[handle]]);
      // If 600 of 1000 bytes were written before the disk filled, the last 400 are kept and the
      // program still gets 1000.
      behind->keep(bytes + done, count - done, error);
      return static_cast<int>(count);
    }
    // For other errors, bytes already written are reported as a short count; the error is recorded
    // only when none were.
    if (n < 0) return done > 0 ? static_cast<int>(done) : fail(kDosAccessDenied, errno);
    done += static_cast<unsigned>(n);
  }
  return static_cast<int>(done);
}

int64_t DosKernel::seek64(int handle, int64_t offset, int whence) {
  OpenFile* f = entry(handle);
  if (!f) return fail(kDosInvalidHandle);
  if (whence < 0 || whence > 2) return fail(kDosInvalidFunction);
  // Devices have no position, so a valid seek on one succeeds at 0.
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
  // Both handles now name one entry, so they share file position, access mode and waiting writes.
  // After a reset, dup(1) returns 5 and CON's count goes from 3 to 4.
  handles_[h] = handles_[handle];
  ++f->refs;
  return h;
}

int DosKernel::force_dup(int handle, int target) {
  OpenFile* f = entry(handle);
  if (!f || target < 0 || target >= kDosHandleCount) return fail(kDosInvalidHandle);
  // Without this, releasing the target could drop the last reference and close the very file being
  // duplicated.
  if (target == handle) return 0;
  // If both already share an entry, the count dips and recovers: force_dup(1, 2) after a reset
  // goes 3, 2, 3.
  if (handles_[target] >= 0) release(target);  // the source keeps its entry alive
  handles_[target] = handles_[handle];
  ++f->refs;
  return 0;
}

const char* DosKernel::error_text(int error) {
  // The host's text belongs to the latest failure only; any other code gets the plain wording.
  if (error != last_error_ || last_errno_ == 0) return base_text(error);
  // Held in a member so that the returned pointer outlives the call; the next combined message
  // replaces it.
  error_text_ = std::string(base_text(error)) + " (" + std::strerror(last_errno_) + ")";
  return error_text_.c_str();
}

int DosKernel::host_fd(int handle) const {
  const int e = entry_of(handle);
  return e < 0 || files_[e].device != Device::kFile ? -1 : files_[e].fd;
}

int DosKernel::entry_of(int handle) const {
  // A free handle already holds -1, so it needs no separate test.
  return (handle < 0 || handle >= kDosHandleCount) ? -1 : handles_[handle];
}

int DosKernel::entry_refs(int handle) const {
  const int e = entry_of(handle);
  return e < 0 ? 0 : files_[e].refs;
}

}  // namespace pc98
