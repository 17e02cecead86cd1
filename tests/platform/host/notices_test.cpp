/*
 * Checks the collector that receives notices and status items posted from anywhere in the program.
 * A post names no collector: it goes to the newest one alive, which stamps it from its clock,
 * folds it into the latest notice if the text is the same, keeps it while there is room and calls
 * on_notice before the post returns. Status items take another path, where each new text replaces
 * the old one and raises the change count. The tests drive a virtual clock, so the printed times
 * are exact.
 */
#include "platform/host/notices.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/notice.h"

namespace {

// Sunday 20 December 2026, 13:05:09; the 0 after the day is the weekday.
host::LocalTime start() { return {2026, 12, 20, 0, 13, 5, 9, 0}; }

std::string printed(const host::Notices& notices) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  notices.print(out, "tekben");
  // The stream has to be closed before the text is read, because open_memstream() sets the pointer
  // and the size at a flush or close. The buffer then belongs to the caller, who frees it.
  std::fclose(out);
  std::string result(text, size);
  std::free(text);
  return result;
}

TEST(Notices, StampsEachWithTheClockAndKeepsTheRunsListInOrder) {
  host::VirtualClock clock(start());
  host::Notices notices(clock);
  std::vector<std::string> shown;
  notices.on_notice = [&](const host::Notice& n) { shown.push_back(host::Notices::format(n)); };
  EXPECT_EQ(notices.latest(), nullptr);

  host::post_notice("TNC line on /dev/pts/7");
  // 75 s after 13:05:09 is 13:06:24, the second stamp expected below.
  clock.wait_until(75 * host::kSecond, nullptr, 0);
  host::post_notice("line lost: /dev/ttyUSB0: closed by the other end");

  ASSERT_EQ(notices.kept().size(), 2u);
  EXPECT_EQ(notices.kept()[0].at, 0);
  EXPECT_EQ(notices.kept()[1].at, 75 * host::kSecond);
  // Serials count from 1, so the second notice has serial 2.
  EXPECT_EQ(notices.kept()[1].serial, 2u);
  EXPECT_EQ(notices.latest()->text, "line lost: /dev/ttyUSB0: closed by the other end");
  EXPECT_EQ(shown, (std::vector<std::string>{"13:05:09 TNC line on /dev/pts/7",
                                             "13:06:24 line lost: /dev/ttyUSB0: closed by the other end"}));
  EXPECT_EQ(printed(notices),
            "tekben: 13:05:09 TNC line on /dev/pts/7\n"
            "tekben: 13:06:24 line lost: /dev/ttyUSB0: closed by the other end\n");
}

TEST(Notices, FoldsATextSaidAgainInARowIntoOneWithACount) {
  host::VirtualClock clock(start());
  host::Notices notices(clock);
  int calls = 0;
  notices.on_notice = [&](const host::Notice&) { ++calls; };
  host::post_notice("unknown key sequence dropped: ESC [ 2 5 ~");
  clock.wait_until(host::kSecond, nullptr, 0);
  host::post_notice("unknown key sequence dropped: ESC [ 2 5 ~");
  host::post_notice("unknown key sequence dropped: ESC [ 2 5 ~");
  host::post_notice("disk full");
  host::post_notice("unknown key sequence dropped: ESC [ 2 5 ~");

  EXPECT_EQ(calls, 5);  // every repeat is shown again
  // Five posts make three entries: the first three fold into one, "disk full" ends the row, and
  // the same text after it starts a new entry with a count of its own.
  ASSERT_EQ(notices.kept().size(), 3u);
  EXPECT_EQ(notices.kept()[0].repeats, 3u);
  EXPECT_EQ(notices.kept()[0].at, host::kSecond);  // the last time it was said
  EXPECT_EQ(notices.kept()[2].repeats, 1u);
  EXPECT_EQ(printed(notices),
            "tekben: 13:05:10 unknown key sequence dropped: ESC [ 2 5 ~ (3 times)\n"
            "tekben: 13:05:10 disk full\n"
            "tekben: 13:05:10 unknown key sequence dropped: ESC [ 2 5 ~\n");
}

TEST(Notices, KeepsABoundedListAndCountsTheRest) {
  host::VirtualClock clock(start());
  host::Notices notices(clock);
  // The list keeps the first notices, not the newest. With room for 200, 205 distinct posts leave
  // numbers 201 to 205 outside, and the last kept text is the one for 200 bytes.
  const size_t posted = host::Notices::kKept + 5;
  for (size_t i = 0; i < posted; ++i) host::post_notice("receive overrun: " + std::to_string(i + 1) + " bytes lost");
  host::post_notice("receive overrun: " + std::to_string(posted) + " bytes lost");  // a repeat outside the list
  EXPECT_EQ(notices.kept().size(), host::Notices::kKept);
  EXPECT_EQ(notices.left_out(), 5u);
  // latest() still follows a notice that found no room. The repeat folds into it, so its count
  // becomes 2 while its serial stays at 205 and left_out() stays at 5.
  EXPECT_EQ(notices.latest()->serial, posted);
  EXPECT_EQ(notices.latest()->repeats, 2u);
  EXPECT_EQ(notices.kept().back().text, "receive overrun: 200 bytes lost");
  const std::string text = printed(notices);
  // Searching backwards finds the start of the last printed line, which tells how many notices
  // were left out.
  EXPECT_EQ(text.substr(text.rfind("tekben:", text.size() - 2)), "tekben: and 5 notices more\n");
}

TEST(Notices, StatusItemsAreReplacedAndEveryChangeIsCounted) {
  host::VirtualClock clock(start());
  host::Notices notices(clock);
  // Changes are measured from here, so the test does not depend on where the count starts. Of the
  // four posts one repeats the standing text, which leaves three.
  const uint64_t before = notices.changes();
  host::post_status(host::StatusItem::kLine, "line /dev/ttyUSB0 up");
  host::post_status(host::StatusItem::kLine, "line /dev/ttyUSB0 up");  // no change
  host::post_status(host::StatusItem::kLog, "log 261220.log");
  host::post_status(host::StatusItem::kLine, "line /dev/ttyUSB0 down");
  EXPECT_EQ(notices.changes(), before + 3);
  EXPECT_EQ(notices.status(host::StatusItem::kLine), "line /dev/ttyUSB0 down");
  EXPECT_EQ(notices.status(host::StatusItem::kLog), "log 261220.log");
  EXPECT_TRUE(notices.kept().empty());  // standing facts are not notices
}

TEST(Notices, TheNewestCollectorTakesThePostsUntilItIsGone) {
  host::VirtualClock clock(start());
  host::Notices outer(clock);
  {
    // The inner collector hides the outer one for its lifetime, and its destructor puts the outer
    // one back. The outer list must therefore end up with one notice, not two.
    host::Notices inner(clock);
    EXPECT_EQ(host::Notices::current(), &inner);
    host::post_notice("inner");
  }
  EXPECT_EQ(host::Notices::current(), &outer);
  host::post_notice("outer");
  ASSERT_EQ(outer.kept().size(), 1u);
  EXPECT_EQ(outer.kept()[0].text, "outer");
}

TEST(Notices, TheProgramPostsThroughThePlatform) {
  host::VirtualClock clock(start());
  host::Notices notices(clock);
  // This is the platform's entry point for the program, and it must end in the same collector as
  // host::post_notice().
  host_notice("SPEED \"7X\" read as 7");
  ASSERT_NE(notices.latest(), nullptr);
  EXPECT_EQ(notices.latest()->text, "SPEED \"7X\" read as 7");
}

}  // namespace
