// The rig watch on a rig double: the changes it tells as the rig answers,
// falls silent and comes back, read inline and on a thread; and on a thread,
// a read the rig holds up holds up nobody.
#include "tnc/rig.h"

#include <poll.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Change = tnc::RigWatch::Change;
using Reads = tnc::RigWatch::Reads;
constexpr int64_t kSecond = 1'000'000'000;

// What the double's rig does at each read, and what it was asked.
struct Script {
  struct Step {
    bool answers;
    int64_t hz;
  };
  std::vector<Step> steps;
  size_t next = 0;
  std::vector<bool> reopens = {};  // each read's `reopen`

  tnc::RigWatch::Read read() {
    return [this](bool reopen, tnc::Rig::Reading* reading, std::string* error) {
      reopens.push_back(reopen);
      const Step step = steps.at(next++);
      if (!step.answers) {
        *error = "Communication timed out";
        return false;
      }
      *reading = {step.hz, "RTTY"};
      return true;
    };
  }
};

bool comes_back(const tnc::RigWatch& watch) {
  pollfd p{watch.fd(), POLLIN, 0};
  return poll(&p, 1, 10'000) == 1;
}

// One read of the watch at `now`, however it reads.
Change read_at(tnc::RigWatch* watch, Reads reads, int64_t now) {
  const Change sent = watch->poll(now);
  if (reads == Reads::kInline) return sent;
  EXPECT_EQ(sent, Change::kNone);
  EXPECT_TRUE(comes_back(*watch));
  return watch->poll(now + 1);
}

TEST(RigWatch, TellsEachChangeInlineAndOnAThread) {
  for (const Reads reads : {Reads::kInline, Reads::kOnAThread}) {
    SCOPED_TRACE(reads == Reads::kInline ? "inline" : "on a thread");
    Script rig{{{true, 14'080'000},
                {true, 14'080'000},
                {true, 7'040'000},
                {false, 0},
                {false, 0},
                {true, 7'040'000}}};
    tnc::RigWatch watch(rig.read(), reads);
    EXPECT_EQ(reads == Reads::kInline, watch.fd() < 0);
    const struct {
      int64_t at;
      Change change;
      int64_t hz;  // the reading after it; 0: none
    } expected[] = {
        {0, Change::kReading, 14'080'000},
        {1 * kSecond, Change::kNone, 14'080'000},
        {2 * kSecond, Change::kReading, 7'040'000},
        {3 * kSecond, Change::kSilent, 0},
        {13 * kSecond, Change::kNone, 0},  // still silent: told once
        {23 * kSecond, Change::kBack, 7'040'000},
    };
    for (const auto& e : expected) {
      SCOPED_TRACE(e.at);
      EXPECT_EQ(watch.poll(e.at - 1), Change::kNone) << "read before it was due";
      EXPECT_EQ(read_at(&watch, reads, e.at), e.change);
      EXPECT_EQ(watch.reading() ? watch.reading()->hz : 0, e.hz);
      EXPECT_EQ(watch.silent(), e.hz == 0);
    }
    EXPECT_EQ(watch.error(), "Communication timed out");
    // A silent rig is opened again before it is read.
    EXPECT_EQ(rig.reopens, (std::vector<bool>{false, false, false, false, true, true}));
  }
}

// A rig that takes its time (Hamlib waiting out a dead serial rig): the poll
// that sends the read off returns while the read is still on its way, and
// nothing is read twice meanwhile.
TEST(RigWatch, OnAThreadARigThatDoesNotAnswerHoldsUpNobody) {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  int reads = 0;
  tnc::RigWatch watch(
      [&](bool, tnc::Rig::Reading* reading, std::string*) {
        std::unique_lock<std::mutex> lock(mutex);
        ++reads;
        changed.wait(lock, [&] { return released; });
        *reading = {21'080'000, "RTTY"};
        return true;
      },
      Reads::kOnAThread);
  EXPECT_EQ(watch.poll(0), Change::kNone);
  EXPECT_EQ(watch.next(), host::kNever);
  for (int64_t at : {kSecond, 5 * kSecond, 60 * kSecond}) EXPECT_EQ(watch.poll(at), Change::kNone);
  pollfd p{watch.fd(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0) << "back before the rig answered";
  {
    const std::lock_guard<std::mutex> lock(mutex);
    released = true;
  }
  changed.notify_all();
  ASSERT_TRUE(comes_back(watch));
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(watch.poll(61 * kSecond), Change::kReading);
  EXPECT_EQ(watch.reading()->hz, 21'080'000);
  // Due a period after it was asked for, not after it came back.
  EXPECT_EQ(watch.next(), kSecond);
}

// A watch that goes while its read is on its way waits for it.
TEST(RigWatch, GoesOnlyOnceItsReadHasComeBack) {
  std::mutex mutex;
  bool read_done = false;
  {
    tnc::RigWatch watch(
        [&](bool, tnc::Rig::Reading* reading, std::string*) {
          poll(nullptr, 0, 50);
          const std::lock_guard<std::mutex> lock(mutex);
          read_done = true;
          *reading = {};
          return true;
        },
        Reads::kOnAThread);
    watch.poll(0);
  }
  const std::lock_guard<std::mutex> lock(mutex);
  EXPECT_TRUE(read_done);
}

}  // namespace
