/*
 * Checks a serial line that plays a script: a test queues bytes and modem-input changes at set
 * times, and the line hands them out once the `now` passed in has reached them. No clock runs
 * here, since each call carries its own time in nanoseconds. What the program side does is kept as
 * events, read back singly or as a text trace.
 */
#include "platform/host/script_line.h"

#include <gtest/gtest.h>

#include "platform/host/clock.h"

namespace {

using host::kMillisecond;
using host::kSecond;
using host::ScriptLine;

// Calls receive() until nothing more is due at `now`; `errors` gets one flags byte per data byte,
// so the two strings match index for index.
std::string take_all(ScriptLine& line, int64_t now, std::string* errors = nullptr) {
  std::string got;
  uint8_t byte, flags;
  while (line.receive(now, &byte, &flags)) {
    got.push_back(static_cast<char>(byte));
    if (errors) errors->push_back(static_cast<char>(flags));
  }
  return got;
}

TEST(ScriptLine, DeliveriesComeAtTheirTimeAndInOrder) {
  ScriptLine line;
  line.deliver(kSecond, "AB");
  line.deliver(500 * kMillisecond, "C");  // earlier, but after "AB"
  line.deliver(2 * kSecond, "x", host::kLineFramingError);
  // The head of the queue decides, not the smallest time: C asks for 0.5 s but waits behind AB, so
  // the first event is at 1 s.
  EXPECT_EQ(line.next_event(0), kSecond);
  EXPECT_EQ(take_all(line, kSecond - 1), "");
  EXPECT_EQ(line.next_event(kSecond - 1), kSecond);

  std::string errors;
  EXPECT_EQ(take_all(line, kSecond, &errors), "ABC");
  EXPECT_EQ(errors, std::string(3, '\0'));
  EXPECT_EQ(line.next_event(kSecond), 2 * kSecond);

  errors.clear();
  EXPECT_EQ(take_all(line, 5 * kSecond, &errors), "x");
  EXPECT_EQ(errors, "\x20");
  EXPECT_EQ(line.pending(), 0u);
  EXPECT_EQ(line.next_event(5 * kSecond), host::kNever);
}

TEST(ScriptLine, ModemInputsFollowTheirSchedule) {
  ScriptLine line;
  EXPECT_TRUE(line.cts(0));
  EXPECT_TRUE(line.dsr(0));
  // Entered before the 2 s change, yet applied after it: time orders the modem inputs, unlike the
  // delivered bytes.
  line.set_cts(5 * kSecond, true);
  line.set_cts(2 * kSecond, false);
  line.set_dsr(3 * kSecond, false);
  line.set_cts(7 * kSecond, false);
  line.set_cts(7 * kSecond, true);  // the later of two for one time wins

  const struct {
    int64_t at;
    bool cts, dsr;
    // Strictly after `at`: at 2 s the change due then is already applied, so the answer is 3 s.
    int64_t next;
  } steps[] = {
      {0, true, true, 2 * kSecond},
      {2 * kSecond - 1, true, true, 2 * kSecond},
      {2 * kSecond, false, true, 3 * kSecond},
      {3 * kSecond, false, false, 5 * kSecond},
      {5 * kSecond, true, false, 7 * kSecond},
      {7 * kSecond, true, false, host::kNever},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(line.cts(s.at), s.cts) << s.at;
    EXPECT_EQ(line.dsr(s.at), s.dsr) << s.at;
    EXPECT_EQ(line.next_event(s.at), s.next) << s.at;
  }
}

TEST(ScriptLine, RecordsWhatTheProgramDoesAndTracesIt) {
  ScriptLine line;
  line.configure(0, {1200, 8, 'N', 1});
  line.configure(0, {1200, 8, 'N', 1});  // no change, no event
  line.set_modem(0, true, false);
  line.set_modem(500 * kMillisecond, true, true);
  line.send(500 * kMillisecond, 0x12);
  line.deliver(kSecond, "K");
  uint8_t byte, errors;
  // The rx event bears the time of this read, 1.25 s, not the 1 s at which K fell due.
  ASSERT_TRUE(line.receive(1250 * kMillisecond, &byte, &errors));
  // 12.345678900 s is traced as 12.345: the digits past the milliseconds are cut, where rounding
  // would give 12.346.
  line.send(12 * kSecond + 345'678'900, 0xC4);
  line.set_modem(13 * kSecond, true, false);
  line.configure(14 * kSecond, {9600, 7, 'E', 2});

  EXPECT_EQ(line.sent(), "\x12\xc4");
  ASSERT_EQ(line.events().size(), 8u);
  EXPECT_EQ(line.events()[4].kind, ScriptLine::Event::Kind::kRx);
  EXPECT_EQ(line.events()[4].value, 'K');
  EXPECT_EQ(line.events()[7].value, 9600);
  EXPECT_EQ(line.trace_text(),
            "0.000 speed 1200 8N1\n"
            "0.000 dtr 1\n"
            "0.500 rts 1\n"
            "0.500 tx 12\n"
            "1.250 rx 4b\n"
            "12.345 tx c4\n"
            "13.000 rts 0\n"
            "14.000 speed 9600 7E2\n");
  EXPECT_TRUE(line.dtr());
  EXPECT_FALSE(line.rts());
  EXPECT_EQ(line.settings().baud, 9600);
}

}  // namespace
