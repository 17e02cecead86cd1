#include "wiring/scenario.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <istream>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/notice.h"
#include "platform/ports.h"

namespace {

// A small program for the runner: echoes keys on the console until 'q',
// beeps for 'b', posts a notice for 'n', never ends on 'w'; its status is
// the number of keys read.
int echo_program(int argc, char** argv) {
  std::fprintf(dos_stdout, "\x1b[2J%s %d\n", argv[0], argc);
  int keys = 0;
  for (;;) {
    const uint8_t key = dos_read_key();
    ++keys;
    if (key == 'q') return keys;
    if (key == 'x') dos_exit(40 + keys);
    if (key == 'w') {
      for (;;) cpu_idle();
    }
    if (key == 'n') host_notice("the operator is told");
    if (key == 'b') {
      outp(0x37, 0x06);
      cpu_count_delay(5000);
      outp(0x37, 0x07);
    }
    std::fputc(key, dos_stdout);
  }
}

void no_reset() {}

host::ScenarioResult run(const std::string& script, std::vector<std::string> args = {"A"},
                         int64_t time_limit = host::kNever) {
  host::ScenarioOptions options;
  options.time_limit = time_limit;
  options.directory = std::filesystem::temp_directory_path().string();
  return host::run_scenario(options, script, args, echo_program, no_reset);
}

TEST(Scenario, KeysAtTheirTimesScreensAndTheExitStatus) {
  const host::ScenarioResult result =
      run("# a comment\nkey ab\nwait 1.5\nscreen\nkey \\x63b\\r\nwait 1\nkey q\nexpect-exit 5\nscreen\n");
  EXPECT_TRUE(result.error.empty()) << result.error;
  EXPECT_EQ(result.status, 6);
  const std::string separator = std::string(80, '=') + "\n";
  ASSERT_EQ(result.screens.size(), 2 * (25 * 81 + separator.size()));
  EXPECT_EQ(result.screens.substr(0, 8), "TEKBEN 2");
  EXPECT_EQ(result.screens.substr(81, 2), "ab");
  EXPECT_EQ(result.screens.substr(25 * 81, 81), separator);
  // The second snapshot, after the end: "abcb" and the CR's return.
  EXPECT_EQ(result.screens.substr(25 * 81 + 81 + 81, 4), "abcb");
  EXPECT_NE(result.trace.find("1.500 beep on"), std::string::npos) << result.trace;
  EXPECT_NE(result.trace.find("1.510 beep off"), std::string::npos) << result.trace;
}

TEST(Scenario, NoticesGoToTheTraceAtTheirTimes) {
  const host::ScenarioResult result = run("wait 2.25\nkey n\nwait 1\nkey nq\n");
  EXPECT_EQ(result.status, 3);
  EXPECT_NE(result.trace.find("2.250 notice the operator is told\n3.250 notice the operator is told\n"),
            std::string::npos)
      << result.trace;
}

TEST(Scenario, DosExitGivesItsStatus) { EXPECT_EQ(run("key zzx\n").status, 43); }

TEST(Scenario, AProgramThatDoesNotEndFailsTheScript) {
  const host::ScenarioResult waited = run("key w\nexpect-exit 2\n");
  EXPECT_EQ(waited.status, host::kScriptFailed);
  EXPECT_NE(waited.error.find("did not end"), std::string::npos);
  EXPECT_NE(waited.error.find("2.000"), std::string::npos) << waited.error;
  // Without expect-exit the program has 600 seconds after the last command.
  const host::ScenarioResult final_wait = run("wait 10\n");
  EXPECT_EQ(final_wait.status, host::kScriptFailed);
  EXPECT_NE(final_wait.error.find("610.000"), std::string::npos) << final_wait.error;
  // The run's time limit cuts both short, and a long wait in the script too.
  for (const char* script : {"key w\nexpect-exit 20\n", "wait 10\n", "key w\nwait 1000000\nkey q\n"}) {
    SCOPED_TRACE(script);
    const host::ScenarioResult limited = run(script, {"A"}, 5 * host::kSecond);
    EXPECT_EQ(limited.status, host::kScriptFailed);
    EXPECT_NE(limited.error.find("at 5.000 s"), std::string::npos) << limited.error;
  }
  EXPECT_EQ(run("key abc\nwait 2\nkey q\n", {"A"}, 5 * host::kSecond).status, 4);
}

TEST(Scenario, BadScriptsFailBeforeTheProgramRuns) {
  for (const char* script : {"jump 3\n", "wait x\n", "fkey 21\n", "cts maybe\n", "key \\q\n",
                             "key \\x4\n", "wait -1\n"}) {
    const host::ScenarioResult result = run(script);
    EXPECT_EQ(result.status, host::kScriptFailed) << script;
    EXPECT_NE(result.error.find("script line 1"), std::string::npos) << script;
  }
  // A bad line at the end of a script fails it before anything runs.
  const host::ScenarioResult late = run("key ab\nscreen\nkey q\njump 3\n");
  EXPECT_EQ(late.status, host::kScriptFailed);
  EXPECT_NE(late.error.find("script line 4"), std::string::npos) << late.error;
  EXPECT_TRUE(late.screens.empty());
}

TEST(Scenario, EscapesOfScriptText) {
  std::string bytes;
  ASSERT_TRUE(host::decode_script_text("a\\r\\n\\t\\e\\\\\\x7e\\x00z", &bytes));
  EXPECT_EQ(bytes, std::string("a\r\n\t\x1b\\~\0z", 9));
}

// A script made as it is read, as a long file is read from the disk: keys
// 10 ms apart, a snapshot after every 1000 of them, then 'q'.  It counts the
// keys it has made, and it can go back to its start only.
class MadeScript final : public std::streambuf {
 public:
  explicit MadeScript(int keys) : keys_(keys) {}
  int made() const { return made_; }

 protected:
  int_type underflow() override {
    if (made_ > keys_) return traits_type::eof();
    const int key = made_++;
    chunk_ = key == keys_ ? "key q\n" : (key + 1) % 1000 == 0 ? "wait 0.01\nkey a\nscreen\n" : "wait 0.01\nkey a\n";
    bytes_ += static_cast<off_type>(chunk_.size());
    setg(chunk_.data(), chunk_.data(), chunk_.data() + chunk_.size());
    return traits_type::to_int_type(chunk_[0]);
  }
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    if (off != 0 || dir != std::ios_base::cur) return pos_type(off_type(-1));
    return pos_type(bytes_ - (egptr() - gptr()));
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
    if (pos != pos_type(0)) return pos_type(off_type(-1));
    made_ = 0;
    bytes_ = 0;
    setg(nullptr, nullptr, nullptr);
    return pos;
  }

 private:
  const int keys_;
  int made_ = 0;
  off_type bytes_ = 0;
  std::string chunk_;
};

TEST(Scenario, ALongScriptIsReadAsItRuns) {
  constexpr int kKeys = 100000;
  MadeScript made(kKeys);
  std::istream script(&made);
  // When each snapshot is taken, how far the script has been read.
  std::vector<int> read_at_snapshot;
  host::ScenarioOutput output;
  output.screen = [&](const std::string&) { read_at_snapshot.push_back(made.made()); };
  host::ScenarioOptions options;
  options.directory = std::filesystem::temp_directory_path().string();
  const host::ScenarioResult result = host::run_scenario(options, script, {"A"}, echo_program, no_reset, &output);
  EXPECT_TRUE(result.error.empty()) << result.error;
  EXPECT_EQ(result.status, kKeys + 1);  // every key read, then 'q'
  ASSERT_EQ(read_at_snapshot.size(), static_cast<size_t>(kKeys / 1000));
  // Each snapshot comes when its own line has just been read, not the rest.
  for (size_t i = 0; i < read_at_snapshot.size(); ++i)
    ASSERT_LE(read_at_snapshot[i], static_cast<int>((i + 1) * 1000) + 1) << i;
}

TEST(Scenario, AScriptFromAStreamThatCannotSeekRuns) {
  // A pipe, say: read once, kept, then run.
  std::stringbuf text("key ab\nwait 1\nkey q\n");
  struct Pipe final : std::streambuf {
    explicit Pipe(std::streambuf& from) : from_(from) {}
    int_type underflow() override {
      const int_type c = from_.sbumpc();
      if (c == traits_type::eof()) return c;
      byte_ = traits_type::to_char_type(c);
      setg(&byte_, &byte_, &byte_ + 1);
      return c;
    }
    std::streambuf& from_;
    char byte_ = 0;
  } pipe(text);
  std::istream script(&pipe);
  ASSERT_LT(script.tellg(), 0);
  host::ScenarioOptions options;
  options.directory = std::filesystem::temp_directory_path().string();
  const host::ScenarioResult result = host::run_scenario(options, script, {"A"}, echo_program, no_reset);
  EXPECT_TRUE(result.error.empty()) << result.error;
  EXPECT_EQ(result.status, 3);
}

TEST(Scenario, TheSameScriptGivesTheSameResultsTwice) {
  const std::string script = "key ab\nwait 0.25\nkey b\nwait 3\nscreen\nkey q\n";
  const host::ScenarioResult first = run(script);
  const host::ScenarioResult second = run(script);
  EXPECT_EQ(first.status, second.status);
  EXPECT_EQ(first.trace, second.trace);
  EXPECT_EQ(first.screens, second.screens);
}

}  // namespace
