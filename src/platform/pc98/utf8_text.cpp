/*
 * Picks out the program's text files by name and turns their UTF-8 content into CP932 behind a new
 * descriptor. converted_descriptor reads the file whole, hands it to utf8_to_shift_jis, and writes
 * the result to an in-memory file that the caller then owns; the original descriptor stays open.
 * utf8_length serves twice: it validates the text before iconv starts, and it measures the
 * character to skip when iconv finds no code for it.
 */
#include "platform/pc98/utf8_text.h"

#include <iconv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pc98 {

namespace {

// The length of the UTF-8 character at `p` (1 to 4), or 0 when it is not a
// well-formed one (overlong forms, surrogates and values past U+10FFFF are
// not).
size_t utf8_length(const unsigned char* p, const unsigned char* end) {
  const unsigned char b = p[0];
  if (b < 0x80) return 1;
  size_t length;
  // Narrowing the second byte is enough to exclude the bad forms: E0 80 would begin an overlong
  // form of a value below U+0800, ED A0 would begin a surrogate, and F4 90 would start at
  // U+110000.
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Checked before p[1] is read, so a character cut off at the end of the text counts as
  // malformed.
  if (static_cast<size_t>(end - p) < length) return 0;
  if (p[1] < low || p[1] > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  return length;
}

bool upper_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != b[i]) return false;
  }
  return true;
}

}  // namespace

bool is_program_text_file(std::string_view name) {
  const size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  // The size test wants at least one character before the extension, so a file named just ".rty"
  // does not count.
  return upper_equal(name, "TEKBEN.CFG") || upper_equal(name, "TNC231.CFG") ||
         (name.size() > 4 && upper_equal(name.substr(name.size() - 4), ".RTY"));
}

std::optional<ShiftJisText> utf8_to_shift_jis(std::string_view text) {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = begin + text.size();
  bool beyond_ascii = false;
  for (const unsigned char* p = begin; p < end;) {
    const size_t length = utf8_length(p, end);
    if (length == 0) return std::nullopt;
    beyond_ascii |= length > 1;
    p += length;
  }
  if (!beyond_ascii) return std::nullopt;
  // The mark is itself a three-byte character, so a file of ASCII after a mark has passed the test
  // above and is converted, which rids it of the mark.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);

  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  ShiftJisText result;
  result.bytes.resize(text.size() + 16);  // Shift-JIS is never longer than UTF-8
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* out = result.bytes.data();
  size_t out_left = result.bytes.size();
  while (in_left > 0) {
    // On EILSEQ iconv leaves `in` at the character it could not convert and `out` after what it
    // has written, so the loop puts one '?' there and resumes behind it.
    if (iconv(cd, &in, &in_left, &out, &out_left) != static_cast<size_t>(-1)) break;
    if (errno != EILSEQ) break;  // the input was checked whole: nothing else can stop it
    const size_t length = utf8_length(reinterpret_cast<const unsigned char*>(in),
                                      reinterpret_cast<const unsigned char*>(in + in_left));
    in += length;
    in_left -= length;
    *out++ = '?';
    --out_left;
    ++result.unmapped;
  }
  iconv_close(cd);
  result.bytes.resize(result.bytes.size() - out_left);
  return result;
}

int converted_descriptor(int fd, size_t* unmapped) {
  *unmapped = 0;
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_size <= 0 || static_cast<size_t>(st.st_size) > kLargestConverted)
    return -1;
  std::string content(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < content.size()) {
    // pread leaves the offset of `fd` alone, so after -1 the caller can still read the file from
    // where it stood.
    const ssize_t n = ::pread(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // Zero here means the file became shorter after fstat; a partial text is not converted.
    if (n <= 0) return -1;
    done += static_cast<size_t>(n);
  }
  const std::optional<ShiftJisText> converted = utf8_to_shift_jis(content);
  if (!converted) return -1;
  const int copy = ::memfd_create("tekben-sjis", MFD_CLOEXEC);
  if (copy < 0) return -1;
  size_t written = 0;
  while (written < converted->bytes.size()) {
    const ssize_t n = ::write(copy, converted->bytes.data() + written, converted->bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(copy);
      return -1;
    }
    written += static_cast<size_t>(n);
  }
  // The menu orders files by their time: the copy keeps the file's.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(copy, times);
  ::lseek(copy, 0, SEEK_SET);
  *unmapped = converted->unmapped;
  return copy;
}

}  // namespace pc98
