// The shipped examples load as their comments say.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "control/tekben.h"
#include "messages/config.h"
#include "messages/fkeys.h"
#include "messages/messages.h"
#include "support/bench.h"

namespace {

std::string example(const char* name) {
  // Binary mode hands over line ends and control codes just as they are in the file.
  std::ifstream in(std::string(EXAMPLES_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // A file that cannot be opened gives an empty text and is reported here by name. The fatal
  // ASSERT form cannot be used in a function that returns a value.
  EXPECT_FALSE(text.str().empty()) << name;
  return text.str();
}

TEST(Examples, TheConfigurationSetsWhatItsCommentsSay) {
  test_support::Bench bench;
  bench.write_file("tekben.cfg", example("tekben.cfg"));
  bench.on_machine([] {
    program_reset();
    load_config();
  });
  EXPECT_EQ(autocq, 0);
  // This value and the next two differ from the built-in 3, 5 and 20, so they show that the autocq
  // block was read.
  EXPECT_EQ(repeat_line, 2);
  EXPECT_EQ(repeat_cont, 3);
  EXPECT_EQ(repeat_intv, 29);
  EXPECT_EQ(crtmode, 0);
  EXPECT_EQ(ScreenColors.line1, 36);
  EXPECT_EQ(ScreenColors.line23, 33);
  EXPECT_EQ(ScreenColors.messel, 32);
}

TEST(Examples, TheMessageFilesFillTheirSections) {
  test_support::Bench bench;
  bench.write_file("RAGCHEW.RTY", example("RAGCHEW.RTY"));
  bench.write_file("CONTEST.RTY", example("CONTEST.RTY"));
  char name[] = "contest.rty";
  // The key is queued before the machine runs, ready for the menu to read; CR alone takes the
  // contest set.
  bench.keys.type(0, "\r");
  const int result = bench.on_machine([&] {
    program_reset();
    default_messages("JA1ABC");
    EXPECT_EQ(message_menu(name), 0);
  });
  EXPECT_EQ(result, -1);
  EXPECT_STREQ(MessageSlots[0], "TEST TEST DE JA1ABC JA1ABC TEST\n");
  EXPECT_STREQ(MessageSlots[12], " 599 \n");
  EXPECT_STREQ(MessageSlots[15], " TU DE JA1ABC TEST \\\n");
  EXPECT_STREQ(LongMessages[1], " QRZ? DE JA1ABC TEST\n");
  // The table has 16 bytes for each key, so offset 16 is F2.
  EXPECT_STREQ(reinterpret_cast<const char*>(FunctionKeyTable + 16), "TU ");

  bench.keys.type(bench.clock.now(), "2\r");  // the ragchew set is older: listed second
  // Two files written one after the other can have nearly the same time. Moving one back an hour
  // makes the order of the list certain.
  std::filesystem::last_write_time(bench.dir / "RAGCHEW.RTY",
                                   std::filesystem::last_write_time(bench.dir / "CONTEST.RTY") -
                                       std::chrono::hours(1));
  // No program_reset this time: the second set is loaded over the first, and slots it does not
  // fill keep their contest text.
  bench.on_machine([&] { EXPECT_EQ(message_menu(name), 0); });
  // The three lines of this section end up in one message, joined by newlines.
  EXPECT_STREQ(LongMessages[2],
               " THANK YOU FOR THE NICE QSO. QSL VIA THE BUREAU.\n 73 AND HOPE TO SEE YOU "
               "AGAIN.\n SK \\\n");
  EXPECT_STREQ(MessageSlots[10], " HW? BK \\\n");
  EXPECT_STREQ(reinterpret_cast<const char*>(FunctionKeyTable + 16), " UR RST 599 599");
  EXPECT_STREQ(MessageSlots[0], "TEST TEST DE JA1ABC JA1ABC TEST\n");  // kept from the contest set
}

}  // namespace
