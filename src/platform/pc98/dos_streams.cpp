// The DOS kernel: stdio streams over handles, text and binary.
#include "platform/pc98/dos_kernel.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace pc98 {
namespace {

// What fopen's mode asks for.  The run time takes the first letter as the
// access and then 'b', 't' and '+' until a letter it does not know, so "ra"
// is a text stream for reading.
bool parse_mode(const char* mode, char* kind, bool* update, bool* text) {
  // A null mode or any first letter but r, w and a returns false with the outputs untouched. "rb+"
  // gives kind 'r', binary and update; of several 'b' and 't' the last one counts.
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

// ---- streams ----------------------------------------------------------------

int DosKernel::open_stream_handle(const char* name, const StreamMode& mode) {
  // For 'w' the access in the mode is not used, since create takes the name alone. Append creates
  // the file only when the open failed with "file not found"; any other error goes back to the
  // caller, so an existing file that will not open is not replaced.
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
  // A slot is free while its file is null, so a failed fopencookie below leaves it free. On
  // failure the handle still belongs to the caller, and fopen closes it.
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
  // The slot itself is the cookie the four callbacks get, so it must stay at this address as long
  // as the stream is open.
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
  // Asked before the open, because with mode 'w' a call that can get no stream would already have
  // created the file.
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
  // Buffered output must go out through the old handle, in its old text or binary mode, before
  // that handle is released.
  std::fflush(stream);
  if (s->handle >= 0 && entry(s->handle)) release(s->handle);
  // With -1 here a failed reopen can run fclose below: stream_close then skips the handle, which
  // is already released, and just frees the slot.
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
  // The FILE stays the same and only the slot behind it changes. Bytes read ahead, a held CR and
  // the Ctrl-Z mark belong to the old file and would otherwise show up in the new one.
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

// In text mode CR LF becomes LF and Ctrl-Z ends the data: 41h 0Dh 0Ah 1Ah gives "A\n", and the
// next calls return 0 until a seek or freopen clears at_ctrl_z.
ssize_t DosKernel::stream_read(void* cookie, char* buffer, size_t size) {
  Stream& s = *static_cast<Stream*>(cookie);
  DosKernel& k = *s.kernel;
  if (s.handle < 0) {
    errno = EBADF;
    return -1;
  }
  // The kernel's read returns its count as an int, so one request must not exceed INT_MAX.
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
        // A CR held at the end of the file has no LF to come and is given as it is.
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
    // cr_pending lives in the slot, so a CR LF pair split between two reads of the handle still
    // joins. A CR before another byte is given alone, and that byte stays in raw for the next
    // round: CR CR LF gives CR LF.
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
  // Goes to the end before each write, as a seek or another handle may have moved the position
  // since the last one.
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
    // Room for two bytes is needed before taking an input byte, since an LF goes out as CR LF.
    while (done < size && o + 2 <= sizeof out) {
      const auto c = static_cast<uint8_t>(buffer[done++]);
      if (c == kLf) out[o++] = kCr;
      out[o++] = c;
    }
    const int n = k.write(s.handle, out, static_cast<unsigned>(o));
    if (n < 0) {
      // Earlier blocks are already written, so their input count is returned instead of the error.
      if (start > 0) return static_cast<ssize_t>(start);
      errno = EIO;
      return -1;
    }
    if (static_cast<size_t>(n) < o) {
      // Count the input bytes that went out whole.
      size_t in = start, written = 0;
      // With "a\nb" the block is 61h 0Dh 0Ah 62h. If 2 bytes went out, 'a' fits but the pair would
      // need 3, so the result is 1 and the newline counts as not written.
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
  // A position query must not disturb the bytes read ahead. With the handle at 1024, raw_pos 1000
  // of 1024 and a CR held, unread is 25 and the answer is 999, the place of that CR.
  if (whence == SEEK_CUR && *offset == 0) {
    const int64_t pos = k.seek64(s.handle, 0, 1);
    if (pos < 0) {
      errno = EINVAL;
      return -1;
    }
    *offset = pos - unread;
    return 0;
  }
  // The handle stands ahead of the stream by the unread bytes, so a relative move is shortened by
  // them.
  const int64_t target = whence == SEEK_CUR ? *offset - unread : *offset;
  const int64_t pos = k.seek64(s.handle, target, whence == SEEK_SET ? 0 : whence == SEEK_CUR ? 1 : 2);
  if (pos < 0) {
    errno = EINVAL;
    return -1;
  }
  // Dropped only once the seek has worked; after a failed one the bytes read ahead still fit the
  // handle's position.
  s.raw_pos = s.raw_len = 0;
  s.cr_pending = s.at_ctrl_z = false;
  *offset = pos;
  return 0;
}

int DosKernel::stream_close(void* cookie) {
  Stream& s = *static_cast<Stream*>(cookie);
  DosKernel& k = *s.kernel;
  const int result = s.handle >= 0 ? k.close(s.handle) : 0;
  // The kernel's standard stream pointers must not outlive the FILE. They are compared before the
  // slot is cleared, because that also clears s.file.
  for (FILE** std_stream : {&k.stdin_, &k.stdout_, &k.stderr_, &k.stdprn_})
    if (*std_stream == s.file) *std_stream = nullptr;
  s = Stream{};
  return result < 0 ? -1 : 0;
}

}  // namespace pc98
