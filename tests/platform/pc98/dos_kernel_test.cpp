/*
 * Exercises a DOS kernel emulation against a real temporary directory on the host. The fixture
 * builds a kernel whose hooks write console and printer bytes into strings, take keys from a queue
 * and report a settable clock. Tests prepare host files directly, call the kernel through DOS
 * handles or through the C streams it hands out, then compare results, the last error, the
 * captured output and the bytes left on disk. Handles, streams and the table of open entries are
 * shared state inside one kernel, so the order of calls within a test often decides which handle
 * number comes back.
 */
#include "platform/pc98/dos_kernel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "platform/host/notices.h"

namespace {

namespace fs = std::filesystem;
using pc98::DosKernel;

// Each test gets a new directory and a new kernel. The helpers that touch files bypass the kernel,
// so they show what is really on the host, with no newline or character conversion in between.
class DosKernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template has to be a writable string, and
    // its changed value becomes the directory name.
    std::string tmpl = (fs::temp_directory_path() / "dos_kernel_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    kernel_ = make_kernel({});
  }
  void TearDown() override {
    // The kernel is destroyed before its directory is removed and while the members its hooks
    // point to still exist.
    kernel_.reset();
    fs::remove_all(dir_);
  }

  // The hooks capture this, so a second kernel made in a test shares the console, printer, keys
  // and clock with kernel_ and must not outlive the fixture. An empty disk_free makes the kernel
  // report the host disk.
  std::unique_ptr<DosKernel> make_kernel(std::optional<DosDiskFree> disk_free) {
    pc98::DosHooks hooks;
    hooks.console_write = [this](uint8_t b) { console_ += static_cast<char>(b); };
    hooks.key_waiting = [this] { return !keys_.empty(); };
    // Nobody can type during a test, so an empty queue is recorded as a failure instead of
    // waiting. The returned CR ends a line being read, which keeps the reader from asking for keys
    // forever.
    hooks.read_key = [this]() -> uint8_t {
      if (keys_.empty()) {
        ADD_FAILURE() << "a key was read with none left";
        return '\r';
      }
      const uint8_t k = keys_.front();
      keys_.pop_front();
      return k;
    };
    hooks.printer_write = [this](uint8_t b) { printer_ += static_cast<char>(b); };
    // The clock is looked up at each call, so a test can change clock_ after the kernel has been
    // built.
    hooks.local_time = [this] { return clock_; };
    return std::make_unique<DosKernel>(hooks, pc98::DosConfig{dir_, disk_free});
  }

  // Binary mode keeps CR, LF and Ctrl-Z bytes exactly as given. The temporary stream closes at the
  // end of the statement, so the content can be read through the kernel on return.
  void put(const std::string& name, const std::string& content) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << content;
  }
  std::string get(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Gives the names in the host's own spelling, so a second entry differing only in case would
  // show up as an extra element.
  std::set<std::string> entries() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }
  // Sets a file's last-write time to a local date and time.
  void set_mtime(const std::string& name, int year, int month, int day, int hour, int minute, int second) {
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving time applies on that date; a
    // fixed 0 could shift the time by an hour.
    t.tm_isdst = -1;
    // The first element is the access time and the second the modification time; both are set to
    // whole seconds.
    timespec times[2] = {{mktime(&t), 0}, {mktime(&t), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir_ + "/" + name).c_str(), times, 0), 0);
  }
  void type(const std::string& keys) { keys_.insert(keys_.end(), keys.begin(), keys.end()); }
  std::string read_all(FILE* f) {
    std::string s;
    // c is an int so that a 0xFF byte stays distinct from EOF.
    for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
    return s;
  }

  // Packs a DOS date: years since 1980 from bit 9, month from bit 5, day in the low five bits. 15
  // March 1989 gives 9 * 512 + 3 * 32 + 15 = 4719. Seven bits remain for the year, so 2107 is the
  // last one that fits.
  static uint16_t date_word(int y, int m, int d) { return static_cast<uint16_t>((y - 1980) << 9 | m << 5 | d); }
  // Packs a DOS time: hour from bit 11, minute from bit 5, seconds halved. 9:30:00 gives 9 * 2048
  // + 30 * 32 = 19392. Odd seconds are lost: 36 and 37 both store 18.
  static uint16_t time_word(int h, int m, int s) { return static_cast<uint16_t>(h << 11 | m << 5 | s / 2); }

  std::string dir_;
  std::string console_, printer_;
  std::deque<uint8_t> keys_;
  // Year, month, day, weekday counted from Sunday as 0, then hour, minute, second and hundredths:
  // Wednesday 15 March 1989, 9:30.
  host::LocalTime clock_{1989, 3, 15, 3, 9, 30, 0, 0};
  std::unique_ptr<DosKernel> kernel_;
};

// ---- text and binary streams ------------------------------------------------

TEST_F(DosKernelTest, TextStreamsReadCrLfAsLfAndStopAtCtrlZ) {
  struct Case {
    std::string raw, text;
  };
  // With 511 bytes in front, the CR is byte 512 and its LF byte 513, so a reader taking 512 bytes
  // at a time sees the CR without knowing yet what follows.
  const std::string x511(511, 'x');
  const Case cases[] = {
      {"A\r\nB\r\n", "A\nB\n"},
      {"A\rB\r", "A\rB\r"},  // lone CRs stay, also the last byte
      {"\r\r\n", "\r\n"},
      {"A\x1A" "B\r\n", "A"},
      {"A\r\x1A" "B", "A\r"},
      {"", ""},
      {x511 + "\r\nY", x511 + "\nY"},  // the CR LF pair straddles two reads from the handle
  };
  for (const Case& c : cases) {
    put("T.TXT", c.raw);
    for (const char* mode : {"r", "ra", "rb"}) {
      for (bool unbuffered : {false, true}) {
        SCOPED_TRACE(testing::Message() << "raw " << testing::PrintToString(c.raw) << " mode " << mode
                                        << (unbuffered ? " unbuffered" : ""));
        FILE* f = kernel_->fopen("T.TXT", mode);
        ASSERT_NE(f, nullptr);
        // setvbuf has to come before the first read. Without a buffer the data is fetched in tiny
        // pieces, so a CR must be held back until the next byte decides whether it belongs to a
        // pair.
        if (unbuffered) std::setvbuf(f, nullptr, _IONBF, 0);
        // Only "rb" yields the raw bytes; "ra" has to translate just like "r".
        EXPECT_EQ(read_all(f), std::string(mode) == "rb" ? c.raw : c.text);
        EXPECT_TRUE(std::feof(f));
        EXPECT_EQ(std::fgetc(f), EOF);  // the end stays the end
        EXPECT_EQ(std::fclose(f), 0);
      }
    }
  }
}

// On output only LF is changed. A lone CR and a Ctrl-Z pass through, and closing adds no end mark.
// The thousand newlines double to 2000 bytes, which checks that the growth is handled when the
// output is longer than the input.
TEST_F(DosKernelTest, TextStreamsWriteLfAsCrLfBinaryStreamsWriteAsIs) {
  struct Case {
    const char* mode;
    std::string written, file;
  };
  const Case cases[] = {
      {"w", "A\nB\n", "A\r\nB\r\n"},
      {"w", "A\rB\x1A", "A\rB\x1A"},
      {"w", std::string(1000, '\n'), [] {
         std::string s;
         for (int i = 0; i < 1000; ++i) s += "\r\n";
         return s;
       }()},
      {"wb", "A\nB\r\n\x1A", "A\nB\r\n\x1A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << testing::PrintToString(c.written.substr(0, 20)));
    // The old text is longer than some of the new contents, so a missing truncation would leave a
    // visible tail.
    put("OUT.TXT", "old contents that must go");
    FILE* f = kernel_->fopen("OUT.TXT", c.mode);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fwrite(c.written.data(), 1, c.written.size(), f), c.written.size());
    EXPECT_EQ(std::fclose(f), 0);
    EXPECT_EQ(get("OUT.TXT"), c.file);
  }
  // The console streams are text streams.
  std::fputs("a\nb", kernel_->stdout_stream());
  // There is no fflush before this check, so what is put to the console stream has to arrive at
  // once.
  EXPECT_EQ(console_, "a\r\nb");
}

TEST_F(DosKernelTest, AppendModeWritesAtTheEndAndCreatesAMissingFile) {
  put("DAY.LOG", "X\r\n");
  FILE* f = kernel_->fopen("DAY.LOG", "a");
  ASSERT_NE(f, nullptr);
  const int h = kernel_->fileno(f);
  std::fputs("Y\n", f);
  // Without this flush the "Y" line would still sit in the stream's buffer and land after the "Z"
  // written directly to the handle.
  std::fflush(f);
  // The log writer writes its buffer straight to the stream's handle.
  EXPECT_EQ(kernel_->write(h, "Z", 1), 1);
  kernel_->seek(h, 0, 0);  // wherever the handle points, the stream appends
  std::fputs("W\n", f);
  EXPECT_EQ(std::fclose(f), 0);
  EXPECT_EQ(get("DAY.LOG"), "X\r\nY\r\nZW\r\n");

  // The first open creates the file and the second has to keep its content. In binary append mode
  // the LF stays a single byte.
  f = kernel_->fopen("NEW.LOG", "ab");
  ASSERT_NE(f, nullptr);
  std::fputs("1\n", f);
  std::fclose(f);
  f = kernel_->fopen("NEW.LOG", "ab");
  ASSERT_NE(f, nullptr);
  std::fputs("2\n", f);
  std::fclose(f);
  EXPECT_EQ(get("NEW.LOG"), "1\n2\n");
}

// ---- names ------------------------------------------------------------------

TEST_F(DosKernelTest, FileNamesMatchWithoutRegardToCase) {
  struct Case {
    const char *existing, *asked;
  };
  for (const Case& c : {Case{"tekben.cfg", "TEKBEN.CFG"}, Case{"TEKBEN.CFG", "tekben.cfg"},
                        Case{"Tekben.Cfg", "tEKBEN.cFG"}}) {
    SCOPED_TRACE(c.asked);
    put(c.existing, "autocq");
    FILE* f = kernel_->fopen(c.asked, "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f), "autocq");
    std::fclose(f);
    // Creating it again truncates the existing entry instead of adding one.
    const int h = kernel_->create(c.asked);
    ASSERT_GE(h, 0);
    kernel_->write(h, "new", 3);
    kernel_->close(h);
    // Creating through a differently cased name must reuse the host entry together with its
    // original spelling.
    EXPECT_EQ(entries(), std::set<std::string>{c.existing});
    EXPECT_EQ(get(c.existing), "new");
    // The next case differs only in case, so a leftover entry would make the lookup ambiguous and
    // spoil the entry count.
    fs::remove(dir_ + "/" + c.existing);
  }
  // A new file gets the name as given.
  const int h = kernel_->create("New.Txt");
  ASSERT_GE(h, 0);
  kernel_->close(h);
  EXPECT_EQ(entries(), std::set<std::string>{"New.Txt"});
}

// A slash turns off the matching without regard to case. Relative paths start at the kernel's
// directory, absolute ones are taken whole. The two errors tell which part failed: a wrong
// directory gives path not found, a wrong last name gives file not found.
TEST_F(DosKernelTest, NamesWithASlashArePathsUsedAsGiven) {
  fs::create_directory(dir_ + "/sub");
  put("sub/x.txt", "deep");
  char buffer[8] = {};
  for (const std::string& name : {std::string("sub/x.txt"), dir_ + "/sub/x.txt"}) {
    const int h = kernel_->open(name.c_str(), kDosRead);
    ASSERT_GE(h, 0) << name;
    EXPECT_EQ(kernel_->read(h, buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "deep");
    kernel_->close(h);
  }
  EXPECT_EQ(kernel_->open("SUB/x.txt", kDosRead), -1);
  EXPECT_EQ(kernel_->last_error(), pc98::kDosPathNotFound);
  EXPECT_EQ(kernel_->open("sub/X.TXT", kDosRead), -1);
  EXPECT_EQ(kernel_->last_error(), pc98::kDosFileNotFound);
  EXPECT_EQ(kernel_->open("sub", kDosRead), -1);  // a directory is no file
  EXPECT_EQ(kernel_->last_error(), pc98::kDosAccessDenied);
}

// A device name matches in any case and with at most one colon after it. Bytes written through a
// handle reach the device untranslated, unlike those going through a text stream.
TEST_F(DosKernelTest, DevicesByName) {
  enum Sink { kConsole, kPrinter, kNowhere };
  struct Case {
    const char* name;
    Sink sink;
  };
  const Case cases[] = {{"CON", kConsole}, {"con:", kConsole}, {"Con", kConsole}, {"NUL", kNowhere},
                        {"nul:", kNowhere}, {"PRN", kPrinter},   {"prn:", kPrinter}, {"AUX", kNowhere},
                        {"aux:", kNowhere}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console_.clear();
    printer_.clear();
    const int h = kernel_->open(c.name, kDosReadWrite);
    ASSERT_GE(h, 0);
    EXPECT_EQ(kernel_->write(h, "ab", 2), 2);
    EXPECT_EQ(console_, c.sink == kConsole ? "ab" : "");
    EXPECT_EQ(printer_, c.sink == kPrinter ? "ab" : "");
    char buffer[4];
    // Reading the console would ask for keys, and none are queued here.
    if (c.sink != kConsole) {
      EXPECT_EQ(kernel_->read(h, buffer, sizeof buffer), 0);  // end of file
    }
    EXPECT_EQ(kernel_->close(h), 0);
  }
  EXPECT_TRUE(entries().empty());  // no device made a file
  EXPECT_EQ(kernel_->open("CONX", kDosRead), -1);
  // These two names only resemble devices, so they are looked up as files and not found.
  EXPECT_EQ(kernel_->open("NUL::", kDosRead), -1);
  // The standard handles: AUX swallows, PRN prints.
  EXPECT_EQ(kernel_->write(kStdauxHandle, "x", 1), 1);
  EXPECT_EQ(kernel_->write(kStdprnHandle, "p", 1), 1);
  EXPECT_EQ(printer_, "p");
}

// ---- the handle table -------------------------------------------------------

TEST_F(DosKernelTest, OpenTakesTheLowestFreeHandle) {
  // Handles 0 to 4 are the standard ones and in use from the start, which makes 5 the first free
  // number.
  EXPECT_EQ(kernel_->open("NUL", kDosWrite), 5);
  EXPECT_EQ(kernel_->close(1), 0);
  EXPECT_EQ(kernel_->open("NUL", kDosWrite), 1);
  EXPECT_EQ(kernel_->open("NUL", kDosWrite), 6);
  EXPECT_EQ(kernel_->close(3), 0);
  EXPECT_EQ(kernel_->dup(0), 3);
  int opened = 0;
  while (kernel_->open("NUL", kDosRead) >= 0) ++opened;
  // At this point 0 to 6 are all taken: the five standard numbers, two of them closed and reused,
  // plus 5 and 6. The loop can therefore fill the table size minus 7.
  EXPECT_EQ(opened, pc98::kDosHandleCount - 7);
  EXPECT_EQ(kernel_->last_error(), pc98::kDosTooManyOpenFiles);
  EXPECT_EQ(kernel_->dup(0), -1);
  // A stream needs a handle of its own, so fopen fails for the same reason as open and dup.
  EXPECT_EQ(kernel_->fopen("NUL", "w"), nullptr);
  EXPECT_EQ(kernel_->last_error(), pc98::kDosTooManyOpenFiles);
}

TEST_F(DosKernelTest, DupAndForceDupShareOneEntry) {
  const int h = kernel_->create("F.TXT");
  const int d = kernel_->dup(h);
  ASSERT_GE(d, 0);
  // A handle is an index that refers to an entry. The entry holds the file position and lives
  // until its last handle is closed.
  EXPECT_EQ(kernel_->entry_of(d), kernel_->entry_of(h));
  EXPECT_EQ(kernel_->entry_refs(h), 2);
  kernel_->write(h, "ab", 2);
  kernel_->write(d, "cd", 2);  // one file position for both
  EXPECT_EQ(kernel_->close(h), 0);
  EXPECT_EQ(kernel_->entry_refs(d), 1);
  EXPECT_EQ(kernel_->write(d, "e", 1), 1);  // still open through the duplicate
  EXPECT_EQ(get("F.TXT"), "abcde");

  // force_dup closes what the target named and makes it the source's.
  const int n = kernel_->open("NUL", kDosWrite);
  const int nul_entry = kernel_->entry_of(n);
  ASSERT_EQ(kernel_->force_dup(d, n), 0);
  EXPECT_EQ(kernel_->entry_of(n), kernel_->entry_of(d));
  EXPECT_EQ(kernel_->entry_refs(d), 2);
  EXPECT_NE(kernel_->entry_of(n), nul_entry);
  kernel_->write(n, "f", 1);
  EXPECT_EQ(get("F.TXT"), "abcdef");
  EXPECT_EQ(kernel_->force_dup(d, d), 0);  // onto itself: nothing changes
  EXPECT_EQ(kernel_->entry_refs(d), 2);
  // Each round opens a new NUL entry and then replaces it. If force_dup failed to release the old
  // entry, twice the table's capacity would be enough to run out before the loop ends.
  for (int i = 0; i < 2 * pc98::kDosOpenFileCount; ++i) {  // the replaced entries are freed
    const int m = kernel_->open("NUL", kDosWrite);
    ASSERT_GE(m, 0) << i;
    ASSERT_EQ(kernel_->force_dup(d, m), 0);
    ASSERT_EQ(kernel_->close(m), 0);
  }
  EXPECT_EQ(kernel_->close(d), 0);
  EXPECT_EQ(kernel_->close(n), 0);
  EXPECT_EQ(kernel_->entry_of(d), -1);
  EXPECT_EQ(kernel_->close(n), -1);
  EXPECT_EQ(kernel_->last_error(), pc98::kDosInvalidHandle);

  // The source handle 9 is not open here, while in the next call the target lies one past the end
  // of the table.
  EXPECT_EQ(kernel_->force_dup(9, 1), -1);
  EXPECT_EQ(kernel_->force_dup(1, pc98::kDosHandleCount), -1);
  EXPECT_EQ(kernel_->last_error(), pc98::kDosInvalidHandle);
}

// Standard output and the printer stream are muted as the program does it:
// keep a duplicate, reopen the stream on NUL, later force the duplicate back.
TEST_F(DosKernelTest, MutingAStreamOnNulAndBack) {
  struct Case {
    const char* what;
    // A pointer to a member function lets one test body fetch either stream, after the reset has
    // put it in place.
    FILE* (DosKernel::*stream)() const;
    int handle;
    std::string* sink;
    // Tells whether the saved handle is closed after the restore; the stream has to work again
    // either way.
    bool close_duplicate;
  };
  const Case cases[] = {{"stdout", &DosKernel::stdout_stream, kStdoutHandle, &console_, true},
                        {"stdprn", &DosKernel::stdprn_stream, kStdprnHandle, &printer_, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops whatever the previous case left behind, so the duplicate gets the same handle number
    // each time.
    kernel_->reset();
    console_.clear();
    printer_.clear();
    FILE* stream = ((*kernel_).*c.stream)();
    const int device_entry = kernel_->entry_of(c.handle);
    const int saved = kernel_->dup(c.handle);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(kernel_->freopen("NUL", "wb", stream), stream);
    EXPECT_EQ(kernel_->fileno(stream), c.handle);  // the handle just closed was the lowest free
    std::fputs("hidden\n", stream);
    // Flushing here sends the text to NUL. Left in the buffer, it would come out on the device
    // once the handle is forced back.
    std::fflush(stream);
    EXPECT_EQ(*c.sink, "");
    // The stream knows only its handle number, so changing the entry behind that number redirects
    // it without reopening it.
    ASSERT_EQ(kernel_->force_dup(saved, c.handle), 0);
    if (c.close_duplicate) kernel_->close(saved);
    std::fputs("shown", stream);
    std::fflush(stream);
    EXPECT_EQ(*c.sink, "shown");
    EXPECT_EQ(kernel_->entry_of(c.handle), device_entry);
  }
  EXPECT_EQ(kernel_->entry_refs(kStdoutHandle), 3);  // 0, 1 and 2 again
}

// ---- CON input --------------------------------------------------------------

TEST_F(DosKernelTest, ConReadsAnEditedEchoedLine) {
  struct Case {
    std::string keys, line, echo;
  };
  // A backspace is echoed as back, space, back to wipe the character. A line holds 127 characters
  // plus CR LF; further keys are taken but neither stored nor echoed. In the last case the
  // backspace leaves 126, "y" fills the free place and "z" is dropped.
  const Case cases[] = {
      {"ab\bc\r", "ac\r\n", "ab\b \bc\r\n"},
      {"\b\bx\r", "x\r\n", "x\r\n"},  // BS on an empty line does nothing
      {"\x03z\r", "\x03z\r\n", "\x03z\r\n"},  // Ctrl-C is a plain key
      {"\r", "\r\n", "\r\n"},
      {std::string(130, 'x') + "\r", std::string(127, 'x') + "\r\n", std::string(127, 'x') + "\r\n"},
      {std::string(127, 'x') + "\byz\r", std::string(126, 'x') + "y\r\n",
       std::string(127, 'x') + "\b \by\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.keys.substr(0, 8)));
    console_.clear();
    type(c.keys);
    char buffer[200];
    const int n = kernel_->read(kStdinHandle, buffer, sizeof buffer);
    // On an error n is negative, and without the clamp it would turn into an enormous string
    // length.
    EXPECT_EQ(std::string(buffer, std::max(n, 0)), c.line);
    EXPECT_EQ(console_, c.echo);
    EXPECT_TRUE(keys_.empty());
  }
}

TEST_F(DosKernelTest, ConKeepsTheRestOfALineForTheNextRead) {
  type("hello\r");
  char buffer[16];
  // The caller asks for 3 bytes, yet the kernel reads and echoes keys up to the CR. The 4 bytes
  // left over, "lo" with CR LF, wait for the next read.
  ASSERT_EQ(kernel_->read(kStdinHandle, buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "hel");
  EXPECT_EQ(console_, "hello\r\n");
  ASSERT_EQ(kernel_->read(kStdinHandle, buffer, sizeof buffer), 4);  // no key is read for it
  EXPECT_EQ(std::string(buffer, 4), "lo\r\n");

  type("line\r");
  EXPECT_TRUE(kernel_->key_waiting());
  char line[32];
  // The stream is a text stream, so the CR LF that ends the console line arrives as a single LF.
  ASSERT_NE(std::fgets(line, sizeof line, kernel_->stdin_stream()), nullptr);
  EXPECT_STREQ(line, "line\n");
  EXPECT_FALSE(kernel_->key_waiting());
}

// ---- find first / next, file times ---------------------------------------------

TEST_F(DosKernelTest, FindListsNormal83FilesInUpperCaseAndNameOrder) {
  put("b.rty", "12345");
  // The odd second 37 is expected back as 36, because DOS time counts in steps of two seconds.
  set_mtime("b.rty", 2024, 3, 15, 13, 45, 37);
  put("A.RTY", "");
  put("c.Rty", "");
  set_mtime("c.Rty", 1975, 6, 1, 12, 0, 0);
  put("d.rty", "");
  set_mtime("d.rty", 2110, 1, 1, 0, 0, 0);
  put("zz.txt", "");
  // From here on, each name ending in .rty must be left out: a directory, a name starting with a
  // dot, one with nine characters before the extension, one with a space and one with two dots.
  fs::create_directory(dir_ + "/dir.rty");
  put(".hid.rty", "");
  put("longname1.rty", "");
  put("my file.rty", "");
  put("a.b.rty", "");

  DosFindData data;
  ASSERT_EQ(kernel_->find_first("*.rty", 0, &data), 0);
  EXPECT_STREQ(data.name, "A.RTY");
  ASSERT_EQ(kernel_->find_next(&data), 0);
  EXPECT_STREQ(data.name, "B.RTY");
  EXPECT_EQ(data.size, 5u);
  EXPECT_EQ(data.date, date_word(2024, 3, 15));
  EXPECT_EQ(data.time, time_word(13, 45, 36));
  ASSERT_EQ(kernel_->find_next(&data), 0);
  EXPECT_STREQ(data.name, "C.RTY");
  EXPECT_EQ(data.date, date_word(1980, 1, 1));  // before 1980: the first DOS date
  EXPECT_EQ(data.time, 0);
  ASSERT_EQ(kernel_->find_next(&data), 0);
  EXPECT_STREQ(data.name, "D.RTY");
  EXPECT_EQ(data.date, date_word(2107, 12, 31));  // after 2107: the last one
  EXPECT_EQ(data.time, time_word(23, 59, 58));
  // The find calls return the DOS error code itself, where open and dup return -1 and leave the
  // code in last_error.
  EXPECT_EQ(kernel_->find_next(&data), pc98::kDosNoMoreFiles);
  EXPECT_EQ(kernel_->find_next(&data), pc98::kDosNoMoreFiles);
  put("e.rty", "");  // a search that has ended stays ended
  EXPECT_EQ(kernel_->find_next(&data), pc98::kDosNoMoreFiles);

  EXPECT_EQ(kernel_->find_first("*.xyz", 0, &data), pc98::kDosNoMoreFiles);
  ASSERT_EQ(kernel_->find_first("?.*", 0, &data), 0);
  EXPECT_STREQ(data.name, "A.RTY");
  ASSERT_EQ(kernel_->find_first("z*", 0, &data), pc98::kDosNoMoreFiles);  // "z*" has no extension
  ASSERT_EQ(kernel_->find_first("Z*.T?T", 0, &data), 0);
  EXPECT_STREQ(data.name, "ZZ.TXT");
}

// The search continues from the last name it returned and looks at the directory as it is now. A
// list fixed at find_first would still offer the removed B.RTY.
TEST_F(DosKernelTest, FindGoesOnAfterTheLastNameWhenTheDirectoryChanges) {
  for (const char* name : {"A.RTY", "B.RTY", "C.RTY"}) put(name, "");
  DosFindData data;
  ASSERT_EQ(kernel_->find_first("*.RTY", 0, &data), 0);
  EXPECT_STREQ(data.name, "A.RTY");
  fs::remove(dir_ + "/B.RTY");
  ASSERT_EQ(kernel_->find_next(&data), 0);
  EXPECT_STREQ(data.name, "C.RTY");
  EXPECT_EQ(kernel_->find_next(&data), pc98::kDosNoMoreFiles);
}

TEST_F(DosKernelTest, GetFileTimeGivesTheLastWriteTime) {
  put("M.RTY", "x");
  set_mtime("M.RTY", 1999, 12, 31, 23, 59, 59);
  const int h = kernel_->open("m.rty", kDosRead);
  ASSERT_GE(h, 0);
  uint16_t date = 0, time = 0;
  ASSERT_EQ(kernel_->get_file_time(h, &date, &time), 0);
  EXPECT_EQ(date, date_word(1999, 12, 31));
  EXPECT_EQ(time, time_word(23, 59, 58));
  // Handle 12 was never opened. As with the find calls, the result is the error code itself.
  EXPECT_EQ(kernel_->get_file_time(12, &date, &time), pc98::kDosInvalidHandle);
  // A device answers with the time it is asked at.
  ASSERT_EQ(kernel_->get_file_time(kStdoutHandle, &date, &time), 0);
  EXPECT_EQ(date, date_word(1989, 3, 15));
  EXPECT_EQ(time, time_word(9, 30, 0));
}

// ---- UTF-8 text files ----------------------------------------------------------

TEST_F(DosKernelTest, TheProgramsUtf8FilesAreReadAsShiftJisWithTheirTimes) {
  // Each of the two kanji takes three bytes in UTF-8 and two in Shift-JIS. The accented e has no
  // Shift-JIS code, so it is read as a question mark.
  const std::string utf8 = "TITLE\r\n\xe7\xb5\x82\xe4\xba\x86 caf\xc3\xa9\r\n";
  const std::string sjis = "TITLE\n\x8f\x49\x97\xb9 caf?\n";
  struct Case {
    const char* name;
    const char* mode;
    std::string read;
  };
  // Conversion depends on the name and the mode: .rty and .cfg files opened only for reading are
  // converted, in any case of the name. It is separate from newline handling, so "rb" converts the
  // characters but keeps CR LF, while "r+" does the reverse.
  const Case cases[] = {
      {"m.rty", "r", sjis},
      {"tekben.cfg", "r", sjis},
      {"TNC231.CFG", "r", sjis},
      {"M.RTY", "rb", "TITLE\r\n\x8f\x49\x97\xb9 caf?\r\n"},
      {"note.txt", "rb", utf8},   // a text file sent with Ctrl-F: as it is
      {"m.rty", "r+", "TITLE\n\xe7\xb5\x82\xe4\xba\x86 caf\xc3\xa9\n"},  // opened to write: as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.mode);
    put(c.name, utf8);
    set_mtime(c.name, 2001, 2, 3, 4, 5, 6);
    FILE* f = kernel_->fopen(c.name, c.mode);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f), c.read);
    uint16_t date = 0, time = 0;
    // The program must see the time of the real file, even when the bytes it reads have been
    // converted.
    ASSERT_EQ(kernel_->get_file_time(kernel_->fileno(f), &date, &time), 0);
    EXPECT_EQ(date, date_word(2001, 2, 3));
    EXPECT_EQ(time, time_word(4, 5, 6));
    std::fclose(f);
    EXPECT_EQ(get(c.name), utf8) << "the file itself is never changed";
    fs::remove(dir_ + "/" + c.name);
  }
  // Bytes that are already Shift-JIS are not valid UTF-8, since 0x8F cannot start a character
  // there, and they have to come through unchanged.
  put("SJIS.RTY", sjis);
  FILE* f = kernel_->fopen("sjis.rty", "rb");
  EXPECT_EQ(read_all(f), sjis);
  std::fclose(f);
}

TEST_F(DosKernelTest, WhatShiftJisCannotHoldIsToldOnceForEachVersionOfTheFile) {
  host::VirtualClock clock(clock_);
  // The kernel is not handed this object, so it has to exist before the first open for the
  // messages to be collected in it.
  host::Notices notices(clock);
  // Each symbol is one character of four UTF-8 bytes. The message counts characters, so two of
  // them are reported as 2 and not 8.
  put("M.RTY", "TITLE\n\xf0\x9f\x93\xbb \xf0\x9f\x93\xbb\n");
  set_mtime("M.RTY", 2001, 2, 3, 4, 5, 6);
  // Opening alone is enough to raise the notice; nothing is read. Three opens of the same version
  // must give only one message.
  for (int i = 0; i < 3; ++i) kernel_->close(kernel_->open("m.rty", kDosRead));
  put("OK.RTY", "TITLE\n\xe7\xb5\x82\n");
  kernel_->close(kernel_->open("ok.rty", kDosRead));
  put("M.RTY", "TITLE\n\xf0\x9f\x93\xbb\n");
  // New content with a later write time makes this another version of the file, so it earns a
  // second notice, now in the singular.
  set_mtime("M.RTY", 2001, 2, 3, 4, 5, 8);
  kernel_->close(kernel_->open("m.rty", kDosRead));
  ASSERT_EQ(notices.kept().size(), 2u);
  EXPECT_EQ(notices.kept()[0].text, "M.RTY: 2 characters that Shift-JIS cannot hold read as \"?\"");
  EXPECT_EQ(notices.kept()[1].text, "M.RTY: 1 character that Shift-JIS cannot hold read as \"?\"");
}

// ---- free space, date and time ------------------------------------------------

TEST_F(DosKernelTest, DiskFreeGivesTheConfiguredValueOrTheHostDisk) {
  // 4 GiB + 50000 bytes: too much for a 32-bit byte count, not for the fields.
  const DosDiskFree big{268438581, 300000000, 1, 16};
  auto kernel = make_kernel(big);
  DosDiskFree free{};
  ASSERT_EQ(kernel->disk_free(0, &free), 0);
  // 268438581 clusters of 16 bytes make 4295017296, which does not fit in 32 bits, so the product
  // has to be widened before multiplying.
  EXPECT_EQ(uint64_t{free.available_clusters} * free.sectors_per_cluster * free.bytes_per_sector,
            4294967296u + 50000u);
  EXPECT_EQ(free.total_clusters, big.total_clusters);
  // Only drive 0 is accepted here; any other number tested, such as 1, is an invalid drive.
  EXPECT_EQ(kernel->disk_free(1, &free), -1);
  EXPECT_EQ(kernel->last_error(), pc98::kDosInvalidDrive);

  struct statvfs vfs;
  ASSERT_EQ(statvfs(dir_.c_str(), &vfs), 0);
  ASSERT_EQ(kernel_->disk_free(0, &free), 0);
  EXPECT_EQ(free.bytes_per_sector, 512);
  // A host block of 4096 bytes becomes 8 sectors of 512. The lower bound of 1 keeps blocks smaller
  // than a sector from giving zero sectors.
  EXPECT_EQ(free.sectors_per_cluster, std::max<unsigned long>(1, vfs.f_frsize / 512));
  const double host_free = static_cast<double>(vfs.f_bavail) * vfs.f_frsize;
  const double dos_free = static_cast<double>(free.available_clusters) * free.sectors_per_cluster * 512;
  // The cluster count is a 32-bit field, so on a disk with more free clusters than that the two
  // figures cannot agree and are not compared.
  if (host_free / (free.sectors_per_cluster * 512.0) < UINT32_MAX) {
    EXPECT_NEAR(dos_free, host_free, host_free * 0.01 + 1e6);  // other writers may be at work
  }
  EXPECT_GE(free.total_clusters, free.available_clusters);
}

TEST_F(DosKernelTest, DateAndTimeComeFromTheMachineClock) {
  // The kernel was built in SetUp with the earlier clock, so these values also prove that the time
  // is not kept from construction.
  clock_ = host::LocalTime{2000, 2, 29, 2, 23, 59, 58, 99};
  const DosDate d = kernel_->get_date();
  const DosTime t = kernel_->get_time();
  EXPECT_EQ(d.year, 2000);
  EXPECT_EQ(d.month, 2);
  EXPECT_EQ(d.day, 29);
  EXPECT_EQ(d.weekday, 2);
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.minute, 59);
  EXPECT_EQ(t.second, 58);
  EXPECT_EQ(t.hundredths, 99);
}

// ---- errors, reset ----------------------------------------------------------

TEST_F(DosKernelTest, ErrorsAreDosCodesWithTexts) {
  EXPECT_EQ(kernel_->open("MISSING.TXT", kDosRead), -1);
  EXPECT_EQ(kernel_->last_error(), pc98::kDosFileNotFound);
  // The text for a failed host call carries the host's own reason in parentheses.
  EXPECT_EQ(std::string(kernel_->error_text(pc98::kDosFileNotFound)),
            std::string("file not found (") + std::strerror(ENOENT) + ")");
  EXPECT_EQ(kernel_->fopen("MISSING.TXT", "r"), nullptr);
  EXPECT_EQ(kernel_->last_error(), pc98::kDosFileNotFound);
  EXPECT_EQ(kernel_->create("nodir/x.txt"), -1);
  EXPECT_EQ(kernel_->last_error(), pc98::kDosPathNotFound);

  char buffer[4];
  struct Bad {
    const char* what;
    int result;
  };
  // The handles are closed, negative or beyond those in use, and the null stream belongs to no
  // handle. A braced list is evaluated from left to right, so the last_error checked below is the
  // one left by fileno.
  const Bad bad[] = {{"read", kernel_->read(7, buffer, 1)},     {"write", kernel_->write(-1, "x", 1)},
                     {"close", kernel_->close(20)},             {"dup", kernel_->dup(9)},
                     {"seek", kernel_->seek(9, 0, 0)},          {"fileno", kernel_->fileno(nullptr)}};
  for (const Bad& b : bad) EXPECT_EQ(b.result, -1) << b.what;
  EXPECT_EQ(kernel_->last_error(), pc98::kDosInvalidHandle);
  // A bad handle is detected without a host call, so its text has no reason in parentheses, even
  // though a host error came earlier.
  EXPECT_STREQ(kernel_->error_text(pc98::kDosInvalidHandle), "invalid handle");

  put("RO.TXT", "r");
  // The host file is not write-protected despite its name. The refusals come from the mode each
  // handle was opened with.
  const int r = kernel_->open("RO.TXT", kDosRead);
  EXPECT_EQ(kernel_->write(r, "x", 1), -1);
  EXPECT_EQ(kernel_->last_error(), pc98::kDosAccessDenied);
  const int w = kernel_->open("RO.TXT", kDosWrite);
  EXPECT_EQ(kernel_->read(w, buffer, 1), -1);
  EXPECT_EQ(kernel_->last_error(), pc98::kDosAccessDenied);
  EXPECT_EQ(kernel_->fopen("RO.TXT", "q"), nullptr);
  EXPECT_EQ(kernel_->last_error(), pc98::kDosInvalidAccess);

  // A failed reopen closes the stream, as the C library does.
  EXPECT_EQ(kernel_->freopen("nodir/x", "r", kernel_->stdout_stream()), nullptr);
  EXPECT_EQ(kernel_->last_error(), pc98::kDosPathNotFound);
  EXPECT_EQ(kernel_->stdout_stream(), nullptr);
  EXPECT_EQ(kernel_->entry_of(kStdoutHandle), -1);
}

// Handles 0 and 4 are freed and then reused by the file and NUL, and closing standard output lets
// the new stream take handle 1. The reset therefore has to replace live entries under standard
// numbers as well as fill empty ones.
TEST_F(DosKernelTest, ResetPutsTheTableBack) {
  kernel_->close(0);
  kernel_->close(4);
  kernel_->create("A.TXT");
  kernel_->open("NUL", kDosRead);
  std::fclose(kernel_->stdout_stream());
  kernel_->fopen("A.TXT", "r");
  kernel_->reset();
  // Handles 0, 1 and 2 share one console entry with three references, while 3 and 4 each have an
  // entry of their own.
  EXPECT_EQ(kernel_->entry_of(0), kernel_->entry_of(1));
  EXPECT_EQ(kernel_->entry_of(0), kernel_->entry_of(2));
  EXPECT_EQ(kernel_->entry_refs(0), 3);
  EXPECT_EQ(kernel_->entry_refs(3), 1);
  EXPECT_EQ(kernel_->entry_refs(4), 1);
  for (int h = 5; h < pc98::kDosHandleCount; ++h) EXPECT_EQ(kernel_->entry_of(h), -1) << h;
  // The streams are fetched anew after the reset, because the earlier standard output stream was
  // closed and its pointer is no longer valid.
  std::fputs("up", kernel_->stdout_stream());
  std::fputs("p", kernel_->stdprn_stream());
  EXPECT_EQ(console_, "up");
  EXPECT_EQ(printer_, "p");
  EXPECT_EQ(kernel_->fileno(kernel_->stderr_stream()), kStderrHandle);
}

}  // namespace
