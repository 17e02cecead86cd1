// The band map: the calls taken from what each channel copies, the order
// of the marks, stepping through the signals, and channels that go.
#include "tnc/band_map.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(BandMap, TakesTheCallAfterDeOrCqOrBeforeAReport) {
  const struct {
    const char* text;
    const char* call;
  } cases[] = {
      {"CQ CQ DE JA1ABC JA1ABC K\r\n", "JA1ABC"},
      {"CQ JR2XYZ TEST\r\n", "JR2XYZ"},
      {"JA1ABC DE JH3QRP JH3QRP KN ", "JH3QRP"},
      {"TU JE4AAA 599 012 ", "JE4AAA"},
      {"TU JE4AAA 5NN 012 ", "JE4AAA"},
      {"CQ CQ TEST ", ""},               // no call yet
      {"RYRYRY DE 599 ", ""},            // a report is no call
      {"DE JA1ABC", ""},                 // the word is not over yet
      {"DE JA1ABCDEFGHIJKLMNOP1 ", ""},  // too long to be a call
      {"NR L0001 599 ", ""},             // a serial is no call
      {"TEMP 12C 599 ", ""},             // nor a figure with its unit
      {"CQ DE JA1ABC/1 K ", "JA1ABC/1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    tnc::BandMap map;
    map.heard(0, 2125, 0.8, c.text, 42);
    ASSERT_EQ(map.entries().size(), 1u);
    EXPECT_EQ(map.entries()[0].call, c.call);
    if (*c.call) {
      EXPECT_EQ(map.entries()[0].call_at, 42);
    }
  }
}

TEST(BandMap, AWordMayComeInPiecesAndTheLatestCallStands) {
  tnc::BandMap map;
  map.heard(3, 1500, 0.7, "CQ DE JA", 1);
  map.heard(3, 1501, 0.7, "1ABC K\r\n", 2);
  ASSERT_EQ(map.entries().size(), 1u);
  EXPECT_EQ(map.entries()[0].call, "JA1ABC");
  EXPECT_EQ(map.entries()[0].mark_hz, 1501);
  map.heard(3, 1501, 0.7, "JA1ABC DE JR2XYZ ", 5);
  EXPECT_EQ(map.entries()[0].call, "JR2XYZ");
  EXPECT_EQ(map.entries()[0].call_at, 5);
}

TEST(BandMap, KeepsTheMarksInOrderStepsRoundThemAndDropsWhatHasGone) {
  tnc::BandMap map;
  EXPECT_EQ(map.next(1000, 1), nullptr);
  map.heard(0, 2125, 0.9, "DE JA1ABC ", 0);
  map.heard(1, 800, 0.6, "DE JR2XYZ ", 0);
  map.heard(2, 1500, 0.7, "DE JH3QRP ", 0);
  ASSERT_EQ(map.entries().size(), 3u);
  EXPECT_EQ(map.entries()[0].mark_hz, 800);
  EXPECT_EQ(map.entries()[2].mark_hz, 2125);
  EXPECT_EQ(map.next(2125, 1)->call, "JR2XYZ");  // round the band
  EXPECT_EQ(map.next(2125, -1)->call, "JH3QRP");
  EXPECT_EQ(map.next(800, -1)->call, "JA1ABC");
  EXPECT_EQ(map.next(1000, 1)->call, "JH3QRP");
  host::TuningView view;
  map.fill(&view);
  ASSERT_EQ(view.signals.size(), 3u);
  EXPECT_EQ(view.signals[1].call, "JH3QRP");
  EXPECT_EQ(view.signals[1].mark_hz, 1500);
  map.gone(2);
  ASSERT_EQ(map.entries().size(), 2u);
  EXPECT_EQ(map.next(800, 1)->call, "JA1ABC");
  // A channel that comes back starts afresh.
  map.heard(2, 1200, 0.5, "K ", 9);
  EXPECT_EQ(map.entries()[1].call, "");
}

}  // namespace
