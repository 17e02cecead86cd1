/*
 * Checks the store of past traffic and the view that pages through it. The store cuts incoming
 * bytes into lines and starts afresh at each START banner; the view shows 21 of those lines and
 * moves by the keys it is given. At the newest page the view follows lines as they are added, but
 * once moved back it holds its place.
 */
#include "platform/host/past_traffic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::KeyPress;
using host::PastTraffic;
using host::TrafficView;

void add(PastTraffic& traffic, const std::string& text) {
  traffic.add(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

const char kStart[] = "*== TEKBEN START  ==== Mon Dec 21 12:00:00 2026 ==*";

TEST(PastTraffic, LinesOfTheLatestPeriodWithItsBanners) {
  PastTraffic traffic;
  add(traffic, std::string("\r\n\r\n") + kStart + "\r\n\r\n*--- RX MODE ---*\r\nOLD PERIOD\r\n");
  add(traffic, std::string("\r\n\r\n") + kStart);  // a START line has no end of its own
  add(traffic, "\r\n\r\n*--- RX MODE ---*\r\nCQ DE JA2");
  add(traffic, "XYZ\r\nK");
  // The second banner has discarded the old period, and the blank lines ahead of it are gone too.
  // "CQ DE JA2" and "XYZ" came in separate pieces and are joined, since only a line end closes a
  // line; the unfinished "K" is listed as well.
  EXPECT_EQ(traffic.lines(), (std::deque<std::string>{kStart, "", "*--- RX MODE ---*", "CQ DE JA2XYZ", "K"}));
}

class TrafficViewTest : public ::testing::Test {
 protected:
  TrafficViewTest() {
    for (int i = 1; i <= 50; ++i) add(traffic, "LINE " + std::to_string(i) + (i == 7 ? " DE JA2XYZ" : "") + "\r\n");
    view.show();
  }
  std::string first_row() const {
    bool match;
    return view.row(0, &match);
  }
  void keys(const std::string& bytes) {
    for (char c : bytes) view.key(KeyPress{KeyPress::kByte, static_cast<uint8_t>(c)});
  }
  PastTraffic traffic;
  // Declared after traffic, because the view is built on a reference to it and members are
  // constructed in order of declaration.
  TrafficView view{traffic};
};

TEST_F(TrafficViewTest, KeysPageScrollAndSearch) {
  struct Case {
    const char* what;
    std::string keys;
    const char* first;
  };
  // A page is 21 lines. From 30, "b" goes to 9, the second "b" stops at 1, and the space moves on
  // to 22.
  const Case cases[] = {
      {"the newest page", "", "LINE 30"},  // 30..50
      {"a line back", "\x0B", "LINE 29"},
      {"two pages back (the first stops at the top), one on", "bb ", "LINE 22"},
      {"HOME: the first line, no further back", "\x1A\x0B", "LINE 1"},
      {"a search for a call, any case", "/ja2xyz\r", "LINE 1"},  // LINE 7 shown mid-page, clamped at the top
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view.show();
    keys(c.keys);
    EXPECT_EQ(first_row(), c.first);
  }
  bool match = false;
  EXPECT_EQ(view.row(6, &match), "LINE 7 DE JA2XYZ");
  EXPECT_TRUE(match);
  keys("/JR9ZZZ\r");
  EXPECT_NE(view.status().find("JR9ZZZ not found"), std::string::npos) << view.status();
}

TEST_F(TrafficViewTest, AtTheNewestItFollowsMovedBackItStays) {
  add(traffic, "LINE 51\r\n");
  EXPECT_EQ(first_row(), "LINE 31");
  // From 31 back one page of 21 is 10. The line added next must not move it.
  keys("b");
  EXPECT_EQ(first_row(), "LINE 10");
  add(traffic, "LINE 52\r\n");
  EXPECT_EQ(first_row(), "LINE 10");
  view.key(TrafficView::Key::kEnd);
  EXPECT_EQ(first_row(), "LINE 32");
  EXPECT_TRUE(view.key(KeyPress{KeyPress::kByte, 'x'}));  // no view key: stays open
  // ESC closes the view, and key() reports that by returning false.
  EXPECT_FALSE(view.key(KeyPress{KeyPress::kByte, 0x1B}));
  EXPECT_FALSE(view.open());
}

}  // namespace
