/*
 * Checks the built-in message texts, the menu that lists and loads message files, and the way the
 * sections of a chosen file fill memory. A menu case writes files with set dates into its Bench,
 * schedules timed key presses, and then runs message_menu on the bench's machine. Files and keys
 * have to be in place before that run starts, because the answer is read during it. Results come
 * back through shared globals, namely MessageSlots, LongMessages and FunctionKeyTable, and through
 * the bench's screen rows and beeper. Those globals outlive a run, so start_program resets them
 * before a menu is opened.
 */
#include "messages/messages.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "control/tekben.h"
#include "messages/config.h"
#include "messages/fkeys.h"
#include "morse/morse.h"
#include "support/bench.h"

namespace {

using test_support::Bench;

// The program as it stands after start-up, with the call sign JA1ABC.
void start_program() {
  // The resets come before default_messages so that a run begins with the built-in texts and with
  // nothing that an earlier test loaded.
  program_reset();
  messages_reset();
  fkeys_reset();
  config_reset();
  MorseSpeed = 5;
  default_messages("JA1ABC");
}

// Sets a file's last-write time to a local date and time.
void set_mtime(Bench& bench, const std::string& name, int year, int month, int day, int hour = 12,
               int minute = 0) {
  std::tm local{};
  // std::tm counts years from 1900 and months from 0, so March 1989 goes in as 89 and 2.
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;  // mktime carries a day past the month's end
  local.tm_hour = hour;
  local.tm_min = minute;
  // With -1 mktime works out for itself whether summer time applies on that date.
  local.tm_isdst = -1;
  std::time_t when = std::mktime(&local);
  // The pair is access time and modification time, in that order; both get the same value.
  timespec times[2] = {{when, 0}, {when, 0}};
  // The file must already exist. A failed ASSERT leaves only this helper, and the calling test
  // runs on.
  ASSERT_EQ(utimensat(AT_FDCWD, (bench.dir / name).c_str(), times, 0), 0) << name;
}

// A message file whose slot J says which file was loaded; `age` 0 is the
// newest, each step one day older.
void add_file(Bench& bench, const std::string& name, int age, bool titled = true) {
  // The slot text is the file's own name, so whatever stands in slot J after a visit names the
  // file that was loaded. An untitled file starts straight at its SLOT header.
  std::string content = titled ? "TITLE\nTitle of " + name + "\n" : std::string();
  content += "SLOT J\n" + name + "\n";
  bench.write_file(name, content);
  // The date is set after the write, since writing would stamp the file with the present time. Age
  // 11, the oldest used here, gives 17 March.
  set_mtime(bench, name, 1989, 3, 28 - age);
}

// Types an answer one key at a time from `at` seconds.
void type(Bench& bench, double at, const std::string& text) {
  // Keys arrive 50 ms apart: the third character of an answer that starts at 1.0 comes at 1.10
  // seconds. A long answer therefore needs room before the next one is scheduled.
  for (size_t i = 0; i < text.size(); ++i) {
    bench.keys.type(bench.seconds(at + 0.05 * static_cast<double>(i)), text.substr(i, 1));
  }
}

// A slot's index is its letter's code less 64, so J (74) is entry 10. The text keeps its line
// feed, which is why the expected names end in one.
std::string loaded_file() { return MessageSlots[10]; }  // "" when nothing set slot J

// The screen row listing entry j, or "" when there is none.
std::string listed(const Bench& bench, int j) {
  char tag[8];
  // The number is padded to two places, so entry 2 is searched for as "[ 2]".
  std::snprintf(tag, sizeof tag, "[%2d]", j);
  for (int row = 0; row < 25; ++row) {
    std::string text = bench.row(row);
    if (text.find(tag) != std::string::npos) return text;
  }
  return "";
}

bool prompt_on_row(const Bench& bench, int vram_row) {
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. The row counts from 0, so 10 means console row 11.
  return bench.row(vram_row).rfind("          select no : ", 0) == 0;
}

// The beeper's signals as dits and dahs.
std::string morse_heard(const Bench& bench) {
  std::vector<int64_t> lengths;
  const auto& changes = bench.beeper.changes();
  for (size_t i = 0; i + 1 < changes.size(); ++i) {
    // A signal is measured from a switch-on to the switch-off right after it; one still sounding
    // at the end is left out.
    if (changes[i].on && !changes[i + 1].on) lengths.push_back(changes[i + 1].time - changes[i].time);
  }
  if (lengths.empty()) return "";
  // The shortest signal is taken as the dit, so no speed needs to be known. A sound made of dahs
  // alone would read as dits, so an expected text has to contain at least one dit.
  int64_t dit = *std::min_element(lengths.begin(), lengths.end());
  std::string heard;
  for (int64_t length : lengths) heard += length > 2 * dit ? '-' : '.';
  return heard;
}

// Keys count from 1 and take 16 bytes each, so key 2 starts at byte 16. Reading stops at the first
// zero byte.
std::string fkey(int key) { return reinterpret_cast<const char*>(&FunctionKeyTable[(key - 1) * 16]); }

// One menu visit with this default name and this answer; a Return follows
// for the line that an error text waits for.
int16_t visit(Bench& bench, const char* default_name, const std::string& keys) {
  type(bench, 1.0, keys);
  type(bench, 6.0, "\r");
  // 99 is none of the results expected in these tests, so it shows up if the menu never returned.
  int16_t result = 99;
  // The menu upper-cases the name it is given in place, so it gets a writable copy and not the
  // caller's literal.
  char name[32] = {};
  if (default_name) std::snprintf(name, sizeof name, "%s", default_name);
  int status = bench.on_machine([&] {
    start_program();
    result = message_menu(default_name ? name : nullptr);
  });
  EXPECT_EQ(status, -1);
  return result;
}

TEST(DefaultMessagesTest, TextsWithTheCallSign) {
  // Filling the slots with x first makes the test notice a byte that default_messages leaves
  // alone; slots that were already zero would hide it.
  std::memset(MessageSlots, 'x', sizeof MessageSlots);
  default_messages("JA1ABC");
  // The empty entries are 10 to 12, 15, 17, 18 and 21 to 25, which are J, K, L, O, Q, R and U to
  // Y: the same letters that every_slot_file fills from a file.
  const std::vector<std::string> expected = {
      "CQ CQ CQ CQ DE JA1ABC JA1ABC JA1ABC \n", "CQ CQ CQ CQ DE ", "CQ CQ CQ CQ DE ", "\n", "\n",
      "DE JA1ABC ", "\n", "a quick brown fox jumped over the lasy dogs back\n",
      "QRZ? QRZ? QRZ?  DE JA1ABC", "YOU ARE 59925 59925 59925 HOW CPY ? BK BK\n\\", "", "", "",
      "\n", "\n", "", "\n", "", "", "\n", "\n", "", "", "", "", "", "\n"};
  for (int entry = 0; entry < kSlotCount; ++entry) {
    EXPECT_EQ(MessageSlots[entry], expected[entry]) << "entry " << entry;
  }
  EXPECT_EQ(std::strlen(MessageSlots[0]), 37u);
  EXPECT_EQ(std::strlen(MessageSlots[5]), 10u);
  EXPECT_EQ(std::strlen(MessageSlots[8]), 25u);
  // The rest of every entry is cleared, so no earlier text shows through.
  EXPECT_EQ(MessageSlots[10][127], 0);
}

TEST(DefaultMessagesTest, LongCallSignIsCutInsideItsEntry) {
  const std::string call40(40, 'W');
  default_messages(call40.c_str());
  // Uncut, the text would take 15 + 3 * 41 + 1 = 139 characters. An entry has 128 bytes, so 127
  // characters and the closing zero remain.
  EXPECT_EQ(std::strlen(MessageSlots[0]), 127u);
  EXPECT_EQ(std::string(MessageSlots[0]).rfind("CQ CQ CQ CQ DE " + call40 + " " + call40 + " ", 0), 0u);
  EXPECT_STREQ(MessageSlots[1], "CQ CQ CQ CQ DE ");  // the next entry is not touched
  EXPECT_EQ(MessageSlots[5], "DE " + call40 + " ");

  const std::string call200(200, 'K');
  default_messages(call200.c_str());
  // The fixed part counts towards the 127: "DE " takes 3 and leaves 124 for the call, while the 19
  // characters before the call in entry 8 leave 108.
  EXPECT_EQ(MessageSlots[5], "DE " + call200.substr(0, 124));
  EXPECT_EQ(MessageSlots[8], "QRZ? QRZ? QRZ?  DE " + call200.substr(0, 108));
  EXPECT_STREQ(MessageSlots[6], "\n");
  EXPECT_STREQ(MessageSlots[9], "YOU ARE 59925 59925 59925 HOW CPY ? BK BK\n\\");
}

TEST(MessageMenuTest, ListsNewestFirstWithTitlesAndLoadsTheChoice) {
  Bench bench;
  add_file(bench, "OLDEST.RTY", 2);
  add_file(bench, "NEWEST.RTY", 0);
  add_file(bench, "MIDDLE.RTY", 1);
  EXPECT_EQ(visit(bench, nullptr, "2\r"), 0);
  EXPECT_EQ(loaded_file(), "MIDDLE.RTY\n");
  EXPECT_EQ(listed(bench, 1).rfind("             [ 1]    NEWEST.RTY  Title of NEWEST.RTY", 0), 0u);
  EXPECT_NE(listed(bench, 2).find("[ 2]    MIDDLE.RTY  Title of MIDDLE.RTY"), std::string::npos);
  EXPECT_NE(listed(bench, 3).find("[ 3]    OLDEST.RTY  Title of OLDEST.RTY"), std::string::npos);
  EXPECT_NE(bench.screen_text().find("             [ X]  終了"), std::string::npos);
  // Three files opened: the prompt stands on console row 2 * 4 + 3.
  EXPECT_TRUE(prompt_on_row(bench, 10)) << bench.screen_text();
  EXPECT_NE(bench.row(10).find("select no : 2"), std::string::npos);
  EXPECT_EQ(morse_heard(bench), ".");  // E before the answer
}

TEST(MessageMenuTest, EightListedOfTwelveAndTheRestStillChosen) {
  for (int choice = 9; choice <= 12; ++choice) {
    SCOPED_TRACE(choice);
    Bench bench;
    // Age 0 becomes FILE1, age 1 FILE2 and so on, so a file's number in its name equals its place
    // in the list, and answer 9 has to load FILE9.RTY.
    for (int age = 0; age < 12; ++age) add_file(bench, "FILE" + std::to_string(age + 1) + ".RTY", age);
    EXPECT_EQ(visit(bench, nullptr, std::to_string(choice) + "\r"), 0);
    EXPECT_EQ(loaded_file(), "FILE" + std::to_string(choice) + ".RTY\n");
    for (int j = 1; j <= 8; ++j) {
      EXPECT_NE(listed(bench, j).find(" FILE" + std::to_string(j) + ".RTY"), std::string::npos) << j;
    }
    EXPECT_EQ(listed(bench, 9), "");
    EXPECT_EQ(bench.screen_text().find("FILE9.RTY"), std::string::npos);
    // The prompt row counts the listed eight and not all twelve: 2 * 9 + 3 = 21 on the console,
    // which is VRAM row 20.
    EXPECT_TRUE(prompt_on_row(bench, 20)) << bench.screen_text();
  }
}

TEST(MessageMenuTest, FileWithoutTitleLeavesAGapAndCanBeChosen) {
  Bench bench;
  add_file(bench, "FIRST.RTY", 0);
  add_file(bench, "NOTITLE.RTY", 1, false);
  add_file(bench, "THIRD.RTY", 2);
  // Numbers follow the date order and not the rows shown, so 2 still reaches the file that has no
  // row, and the file after it keeps number 3.
  EXPECT_EQ(visit(bench, nullptr, "2\r"), 0);
  EXPECT_EQ(loaded_file(), "NOTITLE.RTY\n");
  EXPECT_NE(listed(bench, 1), "");
  EXPECT_EQ(listed(bench, 2), "");
  EXPECT_NE(listed(bench, 3).find("THIRD.RTY"), std::string::npos);
  EXPECT_EQ(bench.screen_text().find("NOTITLE"), std::string::npos);
  EXPECT_TRUE(prompt_on_row(bench, 10)) << bench.screen_text();  // opened 3, listed 2
}

TEST(MessageMenuTest, DefaultFileIsMarkedAndChosenOnZeroOrEmptyAnswer) {
  // All three answers read as zero: the digit itself, nothing at all, and a zero with a blank
  // before it and a letter behind it.
  for (const char* answer : {"0\r", "\r", " 0x\r"}) {
    SCOPED_TRACE(answer);
    Bench bench;
    add_file(bench, "NEWER.RTY", 0);
    // The default is the older file, so a menu that simply took the first entry on zero would load
    // NEWER.RTY and fail here.
    add_file(bench, "CONTEST.RTY", 1);
    EXPECT_EQ(visit(bench, "contest.rty", answer), 0);
    EXPECT_EQ(loaded_file(), "CONTEST.RTY\n");
    // The star takes the place of one padding blank. Names end 14 columns after the bracket, so
    // the 11 letters of CONTEST.RTY leave 3 columns and the 9 of NEWER.RTY leave 5.
    EXPECT_NE(listed(bench, 2).find("[ 2]*  CONTEST.RTY  Title of CONTEST.RTY"), std::string::npos)
        << bench.screen_text();
    EXPECT_NE(listed(bench, 1).find("[ 1]     NEWER.RTY"), std::string::npos);
  }
}

TEST(MessageMenuTest, DefaultNameIsUpperCasedInPlace) {
  Bench bench;
  add_file(bench, "CONTEST.RTY", 0);
  // Leaving with X shows that the name is changed even when no file gets loaded.
  type(bench, 1.0, "X\r");
  char name[] = "contest.rty";
  bench.on_machine([&] {
    start_program();
    message_menu(name);
  });
  EXPECT_STREQ(name, "CONTEST.RTY");
}

TEST(MessageMenuTest, ZeroWithoutTheDefaultAmongTheListedIsAnInputError) {
  struct Case {
    const char* name;
    const char* default_name;
    int files;
  };
  // In the last case FILE9.RTY exists but is the ninth newest, one past the eight that are listed,
  // so zero does not find it.
  for (const Case& c : {Case{"no default", nullptr, 2}, Case{"default not a file", "NONE.RTY", 2},
                        Case{"default older than the eight newest", "FILE9.RTY", 9}}) {
    SCOPED_TRACE(c.name);
    Bench bench;
    for (int age = 0; age < c.files; ++age) add_file(bench, "FILE" + std::to_string(age + 1) + ".RTY", age);
    int16_t result = 99;
    type(bench, 1.0, "\r");
    type(bench, 6.0, "\r");  // the Return after the error text
    char name[16] = {};
    if (c.default_name) std::strcpy(name, c.default_name);
    bench.on_machine([&] {
      start_program();
      // Stored after start_program, so that the empty text checked below is the menu's doing and
      // not the reset's. This is why visit, which does both steps in one go, is not used here.
      std::strcpy(LongMessages[3], "old message");
      result = message_menu(c.default_name ? name : nullptr);
    });
    EXPECT_EQ(result, 1);
    EXPECT_NE(bench.screen_text().find(" INPUT FILE ERROR !!"), std::string::npos);
    EXPECT_STREQ(LongMessages[3], "");
    EXPECT_EQ(loaded_file(), "");
  }
}

TEST(MessageMenuTest, AnswersReadAsNumbers) {
  struct Case {
    const char* answer;
    int16_t result;
    const char* loaded;  // "" for the input error
  };
  // Reading skips leading blanks, accepts a plus sign and stops at the first non-digit. With three
  // files 4 is already too high, and abc reads as zero, which fails because no default was given.
  // The answer -1 gives the error result 1, unlike X, whose result is -1.
  for (const Case& c : {Case{"3abc\r", 0, "FILE3.RTY\n"}, Case{"  +2\r", 0, "FILE2.RTY\n"},
                        Case{"70\r", 1, ""}, Case{"-1\r", 1, ""}, Case{"4\r", 1, ""},
                        Case{"64\r", 1, ""}, Case{"65\r", 1, ""}, Case{"abc\r", 1, ""}}) {
    SCOPED_TRACE(c.answer);
    Bench bench;
    for (int age = 0; age < 3; ++age) add_file(bench, "FILE" + std::to_string(age + 1) + ".RTY", age);
    EXPECT_EQ(visit(bench, nullptr, c.answer), c.result);
    EXPECT_EQ(loaded_file(), c.loaded);
    EXPECT_EQ(bench.screen_text().find("INPUT FILE ERROR") != std::string::npos, c.result == 1);
  }
}

TEST(MessageMenuTest, XLeavesWithSevenThree) {
  // The first letter alone decides, in either case; what follows it is ignored.
  for (const char* answer : {"X\r", "x\r", "xyz\r"}) {
    SCOPED_TRACE(answer);
    Bench bench;
    add_file(bench, "FILE1.RTY", 0);
    EXPECT_EQ(visit(bench, nullptr, answer), -1);
    EXPECT_EQ(loaded_file(), "");
    // E, then 7 (dah dah dit dit dit) and 3 (dit dit dit dah dah).
    EXPECT_EQ(morse_heard(bench), ".--......--");
  }
}

TEST(MessageMenuTest, NoMessageFiles) {
  Bench bench;
  // This file holds a valid SLOT J section, so the empty slot at the end shows that its name kept
  // it from being considered.
  bench.write_file("NOTES.TXT", "SLOT J\nnot a message file\n");
  int16_t result = 99;
  // No choice is offered here; the Return at the end of these keys answers the wait after the
  // error text.
  type(bench, 1.0, "anything\r");
  bench.on_machine([&] {
    start_program();
    uint8_t own[kFunctionKeyBlockBytes] = {};
    std::memcpy(own, "dir\r", 4);
    bios_fkey_write(own);
    result = message_menu(nullptr);
  });
  EXPECT_EQ(result, 1);
  std::string screen = bench.screen_text();
  EXPECT_NE(screen.find(" I CAN NOT FIND [MESAGE FILE] !!"), std::string::npos) << screen;
  EXPECT_NE(screen.find(" PLEASE PUSH [RETURN]  "), std::string::npos);
  EXPECT_EQ(screen.find("select no"), std::string::npos);
  EXPECT_EQ(fkey(1), "");  // emptied by the menu; the operator's own keys saved
  // Five bytes are compared, so the zero after the four characters of the key string counts too.
  EXPECT_EQ(std::memcmp(SavedFunctionKeyTable, "dir\r", 5), 0);
  EXPECT_EQ(loaded_file(), "");
}

TEST(MessageMenuTest, DateFrom2064SortsAfter2063) {
  Bench bench;
  bench.write_file("OLD.RTY", "TITLE\nold\nSLOT J\nOLD\n");
  bench.write_file("NEW.RTY", "TITLE\nnew\nSLOT J\nNEW\n");
  // The files lie four minutes apart across New Year. Month, day and hour are all smaller in the
  // newer one, so only a comparison that puts the year first lists it as 1.
  set_mtime(bench, "OLD.RTY", 2063, 12, 31, 23, 58);
  set_mtime(bench, "NEW.RTY", 2064, 1, 1, 0, 2);
  EXPECT_EQ(visit(bench, nullptr, "1\r"), 0);
  EXPECT_EQ(loaded_file(), "NEW\n");
  EXPECT_NE(listed(bench, 1).find("NEW.RTY"), std::string::npos);
}

TEST(MessageMenuTest, SameDayOrdersByTimeOfDay) {
  Bench bench;
  bench.write_file("MORNING.RTY", "TITLE\nTitle\nSLOT J\nMORNING\n");
  bench.write_file("EVENING.RTY", "TITLE\nTitle\nSLOT J\nEVENING\n");
  bench.write_file("EARLIER.RTY", "TITLE\nTitle\nSLOT J\nEARLIER\n");
  set_mtime(bench, "MORNING.RTY", 1989, 3, 15, 8, 0);
  set_mtime(bench, "EVENING.RTY", 1989, 3, 15, 21, 30);
  // The latest time of day but the day before: it must sort last, so answer 2 gets MORNING.RTY
  // only if the date is compared ahead of the time.
  set_mtime(bench, "EARLIER.RTY", 1989, 3, 14, 23, 59);
  EXPECT_EQ(visit(bench, nullptr, "2\r"), 0);
  EXPECT_EQ(loaded_file(), "MORNING\n");
  EXPECT_NE(listed(bench, 1).find("EVENING.RTY"), std::string::npos);
}

TEST(MessageMenuTest, LongAnswerIsCutAndItsRestDropped) {
  Bench bench;
  add_file(bench, "FILE1.RTY", 0);
  add_file(bench, "FILE2.RTY", 1);
  // 2, 48 letters and an X: the X is past the 49 characters of the answer.
  type(bench, 1.0, std::string("2").append(48, 'a').append("X\r"));
  // The 51 keys above end at 1.0 + 50 * 0.05 = 3.5 seconds, so this answer can only belong to the
  // second menu.
  type(bench, 10.0, "1\r");
  int16_t first = 99, second = 99;
  std::string after_first;
  bench.on_machine([&] {
    start_program();
    first = message_menu(nullptr);
    // Copied at once, because the second visit overwrites slot J.
    after_first = loaded_file();
    second = message_menu(nullptr);
  });
  EXPECT_EQ(first, 0);
  EXPECT_EQ(after_first, "FILE2.RTY\n");
  EXPECT_EQ(second, 0);  // not -1: the dropped X was never an answer
  EXPECT_EQ(loaded_file(), "FILE1.RTY\n");
}

TEST(MessageMenuTest, SecondFileKeepsSlotsButOnlyItsOwnKeys) {
  Bench bench;
  bench.write_file("A.RTY", "TITLE\nA\nSLOT J\nfrom A\nSLOT K\nalso A\nFKEY1\nA one\nFKEY2\nA two\n");
  bench.write_file("B.RTY", "TITLE\nB\nSLOT K\nfrom B\nFKEY3\nB three\n");
  set_mtime(bench, "A.RTY", 1989, 3, 15);
  set_mtime(bench, "B.RTY", 1989, 3, 14);
  type(bench, 1.0, "1\r");
  type(bench, 10.0, "2\r");
  std::string f1_after_a;
  bench.on_machine([&] {
    start_program();
    EXPECT_EQ(message_menu(nullptr), 0);
    // Read between the visits, since opening the menu again empties the key table. Slots are not
    // emptied, so J keeps A's text while K takes B's.
    f1_after_a = fkey(1);
    EXPECT_EQ(message_menu(nullptr), 0);
  });
  EXPECT_EQ(f1_after_a, "A one");
  EXPECT_STREQ(MessageSlots[10], "from A\n");
  EXPECT_STREQ(MessageSlots[11], "from B\n");
  EXPECT_EQ(fkey(1), "");
  EXPECT_EQ(fkey(2), "");
  EXPECT_EQ(fkey(3), "B three");
}

// --- Sections of a message file, one file chosen as 1 -------------------

struct Section {
  const char* name;
  std::string content;
  // Runs after the menu has returned and looks only at the globals that the file's content was
  // loaded into.
  std::function<void()> check;
};

std::string repeat_lines(int count, const std::string& line) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line;
  return text;
}

// Ten lines of 60 characters, line feed included. kSections is built from these strings while the
// program starts, in order of definition, so they have to stay above it.
const std::string kCq600 = repeat_lines(10, std::string(59, 'Q') + "\n");
// Eleven lines of 100 characters, each looking like a slot header. Were the section left once its
// space is full, the remaining lines would fill slot J.
const std::string kLong1100 = repeat_lines(11, "SLOT J" + std::string(93, 'x') + "\n");
const std::string kKeyPart = "ABCDEFGHIJKLMNOPQRST";
const std::string kSlot100 = std::string(100, 'y');

const char* kCallCq = "CQ CQ CQ CQ DE JA1ABC JA1ABC JA1ABC \n";

bool fkeys_empty() {
  // Twenty entries of 16 bytes are looked at, so a string stored past key 10 is noticed as well.
  for (int i = 0; i < 320; ++i) {
    if (FunctionKeyTable[i]) return false;
  }
  return true;
}

std::string every_slot_file() {
  std::string text;
  // Each text line begins with "slot", which would pass as a header, so this also shows that the
  // line after a header is always taken as text.
  for (char letter : std::string("JKLOQRUVWXY")) text += std::string("SLOT ") + letter + "\nslot " + letter + "\n";
  return text;
}

const std::vector<Section> kSections = {
    {"CQ lines keep their LF", "CQ\nCQ TEST DE JA1ABC\nPSE K\nCQ END\nSLOT J\nafter\n",
     [] {
       EXPECT_STREQ(MessageSlots[0], "CQ TEST DE JA1ABC\nPSE K\n");
       // Filled only if headers are read again once CQ END has closed the section.
       EXPECT_STREQ(MessageSlots[10], "after\n");
     }},
    {"CQ of 600 characters keeps 500", "CQ\n" + kCq600 + "CQ END\nSLOT J\nafter\n",
     [] {
       // A long CQ text runs on through the following entries: 3 * 128 = 384 characters fill
       // entries 0 to 2, and the other 116 go into entry 3 with the closing zero at index 116.
       // Entry 4 must keep its default.
       EXPECT_EQ(std::string(&MessageSlots[0][0], 500), kCq600.substr(0, 500));
       EXPECT_EQ(MessageSlots[3][500 - 384], 0);
       EXPECT_STREQ(MessageSlots[4], "\n");
       EXPECT_STREQ(MessageSlots[10], "after\n");
     }},
    {"CQ END at once changes nothing", "CQ\nCQ END\n", [] { EXPECT_STREQ(MessageSlots[0], kCallCq); }},
    {"CQ section runs to the end of the file", "c\nfirst\nsecond",
     [] { EXPECT_STREQ(MessageSlots[0], "first\nsecond"); }},
    {"cq end in lower case is text", "C\na\ncq end\nCQ END\n",
     [] { EXPECT_STREQ(MessageSlots[0], "a\ncq end\n"); }},
    {"CQ header on the last line", "SLOT J\nx\nCQ\n", [] {
       EXPECT_STREQ(MessageSlots[0], kCallCq);
       EXPECT_STREQ(MessageSlots[10], "x\n");
     }},
    {"title beginning with C opens a CQ section", "TITLE\nContest\nCQ TEST\nCQ END\n",
     [] { EXPECT_STREQ(MessageSlots[0], "CQ TEST\n"); }},
    {"MES3", "MES3\nline one\nline two\nMES\n", [] {
       EXPECT_STREQ(LongMessages[3], "line one\nline two\n");
       // The bare MES that closes a section must not count as a short header, which would open
       // MES-0.
       EXPECT_STREQ(LongMessages[0], "");
     }},
    {"MESX fills MES-0", "MESX\nzero\nMES\n", [] { EXPECT_STREQ(LongMessages[0], "zero\n"); }},
    {"short header selects MES-0 whatever the line before held", "xxx7xxxx\nM\nshort\nMES\n", [] {
       // The 7 stands where MES7 would have its digit. A one-letter header must not pick up that
       // leftover and fill message 7.
       EXPECT_STREQ(LongMessages[0], "short\n");
       EXPECT_STREQ(LongMessages[7], "");
     }},
    {"lower-case header", "mes1\none\nMES end\n", [] { EXPECT_STREQ(LongMessages[1], "one\n"); }},
    {"empty long message changes nothing", "MES2\nfirst\nMES\nMES2\nMES\n",
     [] { EXPECT_STREQ(LongMessages[2], "first\n"); }},
    {"later section overwrites", "MES2\nfirst\nMES\nMES2\nsecond\nMES\n",
     [] { EXPECT_STREQ(LongMessages[2], "second\n"); }},
    {"long message header on the last line", "MES5", [] { EXPECT_STREQ(LongMessages[5], ""); }},
    {"long message of 1100 characters keeps 1023", "MES4\n" + kLong1100 + "MES\nSLOT K\nafter\n", [] {
       EXPECT_EQ(std::string(LongMessages[4]), kLong1100.substr(0, 1023));
       EXPECT_STREQ(LongMessages[5], "");
       EXPECT_STREQ(MessageSlots[10], "");  // its lines were never headers
       EXPECT_STREQ(MessageSlots[11], "after\n");
     }},
    {"long message of 1100 characters to the end of the file", "MES9\n" + kLong1100,
     [] { EXPECT_EQ(std::string(LongMessages[9]), kLong1100.substr(0, 1023)); }},
    {"FKEY1 and FKEY10", "FKEY1\nhello\nFKEY10\nten\n", [] {
       EXPECT_EQ(fkey(1), "hello");
       // FKEY10 read by its first digit only would have replaced the text of key 1.
       EXPECT_EQ(fkey(10), "ten");
       EXPECT_EQ(fkey(2), "");
     }},
    {"key 11 changes nothing", "FKEY11\nnope\nFKEY0\nnope\nFKEY-1\nnope\n",
     [] { EXPECT_TRUE(fkeys_empty()); }},
    {"key string of 20 characters keeps 15", "FKEY2\n" + kKeyPart + "\n", [] {
       EXPECT_EQ(fkey(2), kKeyPart.substr(0, 15));
       // Byte 31 is the last of key 2 and has to be its closing zero; byte 32 belongs to key 3.
       EXPECT_EQ(FunctionKeyTable[16 + 15], 0);
       EXPECT_EQ(FunctionKeyTable[32], 0);
     }},
    {"key string beginning with S", "FKEY3\nSLOT J\nafter\n", [] {
       // The line after a key header is its string even when it looks like a header, so "after"
       // belongs to no section.
       EXPECT_EQ(fkey(3), "SLOT J");
       EXPECT_STREQ(MessageSlots[10], "");
     }},
    {"key string ;", "FKEY4\n;comment\n", [] { EXPECT_TRUE(fkeys_empty()); }},
    {"blank before the key number", "FKEY 5\nfive\n", [] { EXPECT_EQ(fkey(5), "five"); }},
    {"shorter key string clears the rest", "FKEY6\nlonger text\nFKEY6\nab\n", [] {
       EXPECT_EQ(fkey(6), "ab");
       // Byte 83 held the g of "longer text". Its being zero shows that the whole entry is
       // cleared, not just ended after "ab".
       EXPECT_EQ(FunctionKeyTable[5 * 16 + 3], 0);
     }},
    {"short key header takes no number from the line before", "xxxx7x\nF\nseven\n",
     [] { EXPECT_TRUE(fkeys_empty()); }},
    {"key header on the last line", "FKEY2", [] { EXPECT_TRUE(fkeys_empty()); }},
    {"SLOT J", "SLOT J\nhello\n", [] { EXPECT_STREQ(MessageSlots[10], "hello\n"); }},
    {"every slot letter", every_slot_file(), [] {
       const char* letters = "JKLOQRUVWXY";
       for (const char* l = letters; *l; ++l) {
         EXPECT_EQ(std::string(MessageSlots[*l - 64]), std::string("slot ") + *l + "\n") << *l;
       }
     }},
    {"slot letters E, A and j change nothing", "SLOT E\nx\nSLOT A\ny\nSLOT j\nz\n", [] {
       EXPECT_STREQ(MessageSlots[5], "DE JA1ABC ");
       EXPECT_STREQ(MessageSlots[1], "CQ CQ CQ CQ DE ");
       // The word SLOT may be in lower case, but the slot letter may not.
       EXPECT_STREQ(MessageSlots[10], "");
     }},
    {"slot line of 100 characters keeps 80 without LF", "slot Y\n" + kSlot100 + "\n", [] {
       EXPECT_EQ(std::string(MessageSlots[25]), kSlot100.substr(0, 80));
       // The zeros must reach the end of the entry, so neither the line feed nor the 20 cut
       // characters are stored anywhere in it.
       for (int i = 80; i < kSlotBytes; ++i) EXPECT_EQ(MessageSlots[25][i], 0) << i;
     }},
    {"slot line ;", "SLOT K\n;x\n", [] { EXPECT_STREQ(MessageSlots[11], ""); }},
    {"short slot header takes no letter from the line before", "xxxxxJ\nS\nsss\n",
     [] { EXPECT_STREQ(MessageSlots[10], ""); }},
    {"slot header on the last line", "SLOT J\n", [] { EXPECT_STREQ(MessageSlots[10], ""); }},
    {"rest of a 127-character line is a line of its own", std::string(127, 'x') + "SLOT J\nsplit\n",
     [] { EXPECT_STREQ(MessageSlots[10], "split\n"); }},
    {"CR LF read as LF", "SLOT J\r\nhello\r\nMES1\r\na\r\nMES\r\n", [] {
       EXPECT_STREQ(MessageSlots[10], "hello\n");
       EXPECT_STREQ(LongMessages[1], "a\n");
     }},
    {"comments and other lines pass", ";SLOT J\nXSLOT J\nhello\n", [] { EXPECT_STREQ(MessageSlots[10], ""); }},
};

TEST(MessageFileTest, EverySectionKind) {
  for (const Section& section : kSections) {
    SCOPED_TRACE(section.name);
    // A new bench per section leaves ONE.RTY as the only message file, so answer 1 picks it
    // whether or not it has a title.
    Bench bench;
    bench.write_file("ONE.RTY", section.content);
    EXPECT_EQ(visit(bench, nullptr, "1\r"), 0);
    section.check();
  }
}

}  // namespace
