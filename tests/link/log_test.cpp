#include "link/log.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/dos.h"
#include "platform/host/notices.h"
#include "support/bench.h"

namespace {

const char kStart[] =
    "*== TEKBEN START  ============================= Wed Mar 15 09:30:05 1989 =====*";
const char kStop[] =
    "*== TEKBEN STOP   ============================= Wed Mar 15 09:30:05 1989 =====*";
const char kRx[] =
    "*--- RX MODE ---------------------------------- Wed Mar 15 09:30:05 1989 -----*";
const char kTx[] =
    "*--- TX MODE ---------------------------------- Wed Mar 15 09:30:05 1989 -----*";

// A log opened as the program opens it, on the bench's 15 March 1989.
class LogTest : public ::testing::Test {
 protected:
  template <typename Body>
  void with_log(Body body) {
    bench.on_machine([&] {
      log_reset();
      LogFile = dos_fopen("890315.log", "a");
      ASSERT_NE(LogFile, nullptr);
      log_attach(dos_fileno(LogFile));
      body();
      std::fclose(LogFile);
      LogFile = nullptr;
      log_attach(0);
    });
  }
  std::string log() const { return bench.read_file("890315.log"); }
  static void put(const std::string& text) {
    for (char c : text) log_put(static_cast<uint8_t>(c));
  }

  test_support::Bench bench{"1989-03-15 09:30:05"};
};

TEST_F(LogTest, BannersByteForByteWithCrLfLineEnds) {
  with_log([] {
    log_start_stop_banner(1, LogFile);
    log_mode_banner(1, LogFile);
    log_mode_banner(2, LogFile);
    log_start_stop_banner(0, LogFile);
  });
  EXPECT_EQ(log(), std::string("\r\n\r\n") + kStart + "\r\n\r\n" + kRx + "\r\n" + "\r\n\r\n" +
                       kTx + "\r\n" + "\r\n\r\n" + kStop + "\r\n\r\n");
}

TEST_F(LogTest, BannersGoBetweenTheBufferedTextInTheOrderWritten) {
  with_log([] {
    put("BEFORE\r");
    log_flush();
    log_mode_banner(1, LogFile);
    put("AFTER");
    log_flush();
  });
  EXPECT_EQ(log(), std::string("BEFORE\r\n") + "\r\n\r\n" + kRx + "\r\n" + "AFTER");
}

TEST_F(LogTest, PollWritesFromTwoHundredFiftySixPendingBytes) {
  std::string after_255, after_256;
  with_log([&] {
    put(std::string(255, 'a'));
    log_poll();
    after_255 = log();
    put("b");
    log_poll();
    after_256 = log();
    log_poll();  // the buffer is empty again
  });
  EXPECT_EQ(after_255, "");
  EXPECT_EQ(after_256, std::string(255, 'a') + "b");
  EXPECT_EQ(log(), after_256);
}

// Fewer than 256 bytes still reach the file a second after the last write,
// so the file follows the traffic; after a quiet spell at the next poll.
TEST_F(LogTest, PollWritesWhatIsPendingASecondAfterTheLastWrite) {
  std::string at_half, at_one, after_quiet;
  with_log([&] {
    const auto wait = [&](double s) { bench.machine->run_until(bench.machine->now() + bench.seconds(s)); };
    put("CQ DE JA2XYZ\r");
    wait(0.5);
    log_poll();
    at_half = log();
    wait(0.5);
    log_poll();
    at_one = log();
    wait(5);
    put("K");
    log_poll();
    after_quiet = log();
  });
  EXPECT_EQ(at_half, "");
  EXPECT_EQ(at_one, "CQ DE JA2XYZ\r\n");
  EXPECT_EQ(after_quiet, "CQ DE JA2XYZ\r\nK");
}

TEST_F(LogTest, ControlCodesAndHighBytesAreDroppedAndCrBecomesCrLf) {
  with_log([] {
    put("A\tB\x07" "C\x80\xFF" "D\r\nE\x04\x14\x12" "F\x7F");
    log_flush();
    log_flush();  // nothing pending: writes nothing more
  });
  EXPECT_EQ(log(), "A" "B" "C" "D\r\nEF\x7F");
}

// A full buffer drops what does not fit until the next write, and that
// write tells how much was lost.
TEST_F(LogTest, AFullBufferDropsUntilTheNextWriteAndSaysHowMuch) {
  host::Notices notices(bench.clock);
  with_log([] {
    put(std::string(kLogBufferBytes - 1, 'a'));
    put("\r");  // needs two bytes: only one is left
    put("bc");  // b fills the last byte, c is dropped
    log_flush();
    put("d");
    log_flush();
  });
  EXPECT_EQ(log(), std::string(kLogBufferBytes - 1, 'a') + "bd");
  ASSERT_EQ(notices.kept().size(), 1u);
  EXPECT_EQ(notices.kept()[0].text, "log: 2 characters lost, the log buffer was full");
}

TEST_F(LogTest, LoggingOffWritesAndKeepsNothing) {
  bench.on_machine([&] {
    log_reset();
    put(std::string(300, 'x') + "\r");
    log_poll();
    log_flush();
    log_start_stop_banner(1, nullptr);
    log_mode_banner(1, nullptr);
    // Attached later, the writer starts empty: nothing of the above remains.
    LogFile = dos_fopen("890315.log", "a");
    log_attach(dos_fileno(LogFile));
    log_flush();
    std::fclose(LogFile);
    LogFile = nullptr;
    log_attach(0);
  });
  EXPECT_EQ(log(), "");
}

TEST(LogNameTest, TheDigitsOfYearMonthAndDay) {
  struct NameCase {
    const char* start;
    const char* name;
  };
  const NameCase cases[] = {
      {"1989-03-15 09:30:05", "890315.log"},
      {"1999-12-31 23:59:00", "991231.log"},
      {"2000-01-01 00:00:00", "000101.log"},
      {"2024-10-05 12:00:00", "241005.log"},
  };
  for (const NameCase& c : cases) {
    test_support::Bench bench(c.start);
    char name[11] = "XXXXXXXXXX";
    bench.on_machine([&] { make_log_name(name); });
    EXPECT_EQ(std::string(name), c.name) << c.start;
  }
}

}  // namespace

// A fault ends the process without the program's end: what the writer holds
// is written to the file all the same, by the crash action.
TEST_F(LogTest, AFaultStillWritesThePendingBytes) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child writes into this fixture's directory
  EXPECT_EXIT(with_log([] {
                log_start_stop_banner(1, LogFile);
                put("HEARD BEFORE THE FAULT\r");
                std::abort();
              }),
              ::testing::KilledBySignal(SIGABRT), "");
  const std::string text = log();
  EXPECT_EQ(text.substr(text.size() - 26), "=*HEARD BEFORE THE FAULT\r\n") << text;
}
