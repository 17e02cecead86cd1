/*
 * Checks how tekben.cfg turns into settings by loading short texts and comparing all the resulting
 * values with the defaults plus one stated change. For each text, load() makes a fresh bench,
 * writes the file, resets the settings, runs load_config and takes a snapshot with current(). The
 * reset has to come first because the settings are globals and would carry over from the text
 * before. Most of the texts probe the block rule: autocq and crtmode open a block, a line starting
 * with a semicolon closes it, and other keys count only inside the right block.
 */
#include "messages/config.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/bench.h"

namespace {

// The values are filled in by position in kDefaults and current(). They all have the same type, so
// a field added or moved here without changing both would still compile and compare the wrong
// values.
struct Settings {
  int16_t autocq, repeat_line, repeat_cont, repeat_intv, crtmode;
  int16_t line0, line1, line23, line24, line25, linerx, linetx, messel;
  bool operator==(const Settings&) const = default;
};

// GoogleTest prints a failed comparison through this operator; without it the message would show
// raw bytes. It has to stay in the namespace of Settings to be found.
std::ostream& operator<<(std::ostream& out, const Settings& s) {
  return out << "autocq " << s.autocq << " repeat " << s.repeat_line << "/" << s.repeat_cont
             << "/" << s.repeat_intv << " crtmode " << s.crtmode << " colours " << s.line0 << ","
             << s.line1 << "," << s.line23 << "," << s.line24 << "," << s.line25 << ","
             << s.linerx << "," << s.linetx << "," << s.messel;
}

// In field order: repeat 3/5/20 and colour 37, except line24 and messel with 32. Those two are the
// ones that crtmode=1 forces to 37, so the effect can be seen.
constexpr Settings kDefaults = {0, 3, 5, 20, 0, 37, 37, 37, 32, 37, 37, 37, 32};

// Returns copies, so a snapshot keeps its values when the settings are loaded or reset again.
Settings current() {
  const ScreenColorTable& c = ScreenColors;
  return {autocq, repeat_line, repeat_cont, repeat_intv, crtmode, c.line0, c.line1, c.line23,
          c.line24, c.line25, c.linerx, c.linetx, c.messel};
}

// Loads `content` as tekben.cfg (no file at all when `content` is null).
Settings load(const char* content) {
  test_support::Bench bench;
  // A null pointer leaves the file missing, while an empty string makes an empty file; the table
  // has a row for each.
  if (content) bench.write_file("tekben.cfg", content);
  Settings result{};
  int status = bench.on_machine([&] {
    config_reset();
    load_config();
    result = current();
  });
  EXPECT_EQ(status, -1);
  return result;
}

// A row states only what differs from the defaults. As whole Settings are compared, a key that
// also changes some other field fails its row.
struct Case {
  const char* name;
  const char* content;
  std::function<void(Settings&)> change;  // applied to the defaults
};

void no_change(Settings&) {}

const std::string kLong126 = std::string(126, 'x');
const std::string kLong127 = std::string(127, 'x');
// 127 x fill one read exactly, so autocq=4 begins the next read and is taken as a line.
const std::string kSplitAtBoundary = kLong127 + "autocq=4\n";
// With 126 x the read also takes the a, and what is left, utocq=4, matches no key.
const std::string kSplitInsideKey = kLong126 + "autocq=4\n";

// The rows hold bare pointers, so the two split texts must be defined above and live as long as
// this table. A key that would open a block is ignored inside another open one: in the row where
// autocq swallows crtmode, neither crtmode=1 nor line24=31 has an effect. A forced colour outlasts
// its block, but a later crtmode=0 block can still set it.
const std::vector<Case> kCases = {
    {"no file", nullptr, no_change},
    {"empty file", "", no_change},
    {"comments only", ";autocq=1\n;crtmode=1\n", no_change},
    {"crtmode alone forces 37", "crtmode=1\n",
     [](Settings& s) { s.crtmode = 1; s.line24 = s.messel = 37; }},
    {"crtmode 1 overrides a colour", "crtmode=1\nline24=31\nmessel=33\n;\n",
     [](Settings& s) { s.crtmode = 1; s.line24 = s.messel = 37; }},
    {"crtmode 0 keeps a colour", "crtmode=0\nline24=31\n;\n", [](Settings& s) { s.line24 = 31; }},
    {"upper-case CRTMODE", "CRTMODE=0\nline24=31\n;\n", [](Settings& s) { s.line24 = 31; }},
    {"every colour",
     "crtmode=0\nline0=31\nline1=32\nline23=33\nline24=34\nline25=35\nlinerx=36\nlinetx=30\n"
     "messel=31\n;\n",
     [](Settings& s) {
       // Neighbouring fields get different values, so a colour stored one field off would show.
       s.line0 = 31, s.line1 = 32, s.line23 = 33, s.line24 = 34, s.line25 = 35, s.linerx = 36,
       s.linetx = 30, s.messel = 31;
     }},
    {"colour at the top level", "line24=31\n", no_change},
    {"colour inside the autocq block", "autocq=1\nline24=31\n;\n", [](Settings& s) { s.autocq = 1; }},
    {"repeat at the top level", "repeat_line=5\n", no_change},
    {"repeat inside the autocq block", "autocq=0\nrepeat_line=5\nrepeat_cont=6\nrepeat_intv=7\n;\n",
     [](Settings& s) { s.repeat_line = 5, s.repeat_cont = 6, s.repeat_intv = 7; }},
    {"repeat inside the crtmode block", "crtmode=0\nrepeat_line=5\n;\n", no_change},
    {"line10 sets line1 on five letters", "crtmode=0\nline10=33\n;\n", [](Settings& s) { s.line1 = 33; }},
    {"mixed-case AutoCQ", "AutoCQ=1\n", no_change},
    {"upper-case AUTOCQ", "AUTOCQ=1\n", [](Settings& s) { s.autocq = 1; }},
    {"upper-case block key", "autocq=0\nREPEAT_LINE=5\n;\n", no_change},
    {"autocq without = sets 0 and opens the block", "autocq=7\n;\nautocq\nrepeat_cont=9\n;\n",
     [](Settings& s) { s.repeat_cont = 9; }},
    {"blanks after =", "autocq = 2\n", [](Settings& s) { s.autocq = 2; }},
    {"digits up to a letter", "autocq=1x\n", [](Settings& s) { s.autocq = 1; }},
    {"negative value", "autocq=0\nrepeat_intv=-4\n;\n", [](Settings& s) { s.repeat_intv = -4; }},
    {"no digits", "autocq=0\nrepeat_line=abc\n;\n", [](Settings& s) { s.repeat_line = 0; }},
    {"value after the first =", "autocq=0\nrepeat_line==5\nrepeat_cont=6=7\n;\n",
     [](Settings& s) { s.repeat_line = 0, s.repeat_cont = 6; }},
    {"comment ends the block", "autocq=1\n;\nrepeat_line=9\n", [](Settings& s) { s.autocq = 1; }},
    {"open autocq block swallows crtmode", "autocq=1\nrepeat_line=4\ncrtmode=1\nline24=31\n;\n",
     [](Settings& s) { s.autocq = 1, s.repeat_line = 4; }},
    {"unclosed block hides later top-level keys", "crtmode=0\nline24=31\nautocq=1\n",
     [](Settings& s) { s.line24 = 31; }},
    {"key given twice takes the last", "autocq=1\n;\nautocq=2\n;\n", [](Settings& s) { s.autocq = 2; }},
    {"colours forced by an earlier crtmode block stay",
     "crtmode=1\n;\ncrtmode=0\nline24=31\n;\n",
     [](Settings& s) { s.line24 = 31, s.messel = 37; }},
    {"beacon example",
     "autocq=1\nrepeat_cont=10\nrepeat_intv=59\n;\ncrtmode=0\nline24=31\n;\n",
     [](Settings& s) { s.autocq = 1, s.repeat_cont = 10, s.repeat_intv = 59, s.line24 = 31; }},
    {"CR LF line ends", "crtmode=0\r\nline24=31\r\n;\r\nautocq=2\r\n",
     [](Settings& s) { s.line24 = 31, s.autocq = 2; }},
    {"Ctrl-Z ends the file", "autocq=3\n;\n\x1a" "crtmode=1\n", [](Settings& s) { s.autocq = 3; }},
    {"rest of a 127-character read is a line of its own", kSplitAtBoundary.c_str(),
     [](Settings& s) { s.autocq = 4; }},
    {"a key split by the 127-character read is not seen", kSplitInsideKey.c_str(), no_change},
};

TEST(ConfigTest, EveryRuleOfTheFile) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Starts from the defaults again for each row, so that changes do not add up.
    Settings expected = kDefaults;
    c.change(expected);
    EXPECT_EQ(load(c.content), expected);
  }
}

TEST(ConfigTest, ResetRestoresTheDefaults) {
  test_support::Bench bench;
  bench.write_file("tekben.cfg", "autocq=1\nrepeat_line=9\n;\ncrtmode=1\n");
  Settings loaded{}, reset{};
  bench.on_machine([&] {
    config_reset();
    load_config();
    loaded = current();
    config_reset();
    reset = current();
  });
  // Makes sure the file changed something; otherwise the check of the reset would pass even if
  // nothing had been loaded.
  EXPECT_NE(loaded, kDefaults);
  EXPECT_EQ(reset, kDefaults);
}

}  // namespace
