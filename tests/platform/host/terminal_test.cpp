// The host terminal as a person sees it: the probe program runs inside a
// detached tmux session of a given size; the tests type keys into it and read
// the pane back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  pclose(pipe);
  return output;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    if (std::system("infocmp tmux-256color >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux-256color terminfo";
    char pattern[] = "/tmp/tekben-terminal-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ + "/tmux.conf") << "set -g default-terminal tmux-256color\nset -g status off\n";
    // A server of its own for each test: a killed one may linger a moment.
    static int tests = 0;
    tmux_ = "tmux -L tekben-test-" + std::to_string(getpid()) + "-" + std::to_string(++tests) + " -f " + dir_ +
            "/tmux.conf ";
  }
  void TearDown() override {
    if (dir_.empty()) return;
    run(tmux_ + "kill-server 2>/dev/null");
    run("rm -rf " + dir_);
  }

  // The probe between two readings of the terminal modes, in a shell that
  // stays so that the pane can be read after the probe has ended.
  void start(int columns, int rows, const std::string& arguments) {
    const std::string shell = "cd " + dir_ + " && stty -g > before; env LC_ALL=C.UTF-8 " TERMINAL_PROBE " " +
                              arguments + "; echo $? > rc; stty -g > after; echo PROBE-EXITED; exec sleep 600";
    run(tmux_ + "new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " -s probe '" +
        shell + "'");
  }
  std::string capture(bool escapes = false) { return run(tmux_ + "capture-pane -p " + (escapes ? "-e " : "") + "-t probe"); }
  // Reads the pane until `text` shows, for at most ten seconds.
  bool wait_for(const std::string& text, bool escapes = false) {
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (capture(escapes).find(text) != std::string::npos) return true;
      usleep(50'000);
    }
    ADD_FAILURE() << "never shown: " << text << "\n" << capture(escapes);
    return false;
  }
  void keys(const std::string& keys) { run(tmux_ + "send-keys -t probe " + keys); }
  std::string file(const char* name) {
    std::ifstream in(dir_ + "/" + name);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
  void expect_restored(const char* exit_status) {
    ASSERT_TRUE(wait_for("PROBE-EXITED"));
    EXPECT_EQ(file("rc"), std::string(exit_status) + "\n");
    EXPECT_FALSE(file("before").empty());
    EXPECT_EQ(file("before"), file("after"));
    const std::string shown = capture();
    EXPECT_EQ(shown.find("RED TEXT"), std::string::npos) << shown;  // the full screen is gone
    EXPECT_NE(shown.find("probe: plain ｱｲｳ 亜\nesc:ok\n"), std::string::npos) << shown;
  }

  std::string dir_, tmux_;
};

TEST_F(TerminalTest, DrawsTheCellsAndReadsTheKeys) {
  start(80, 25, "");
  ASSERT_TRUE(wait_for("ready"));
  const auto shown = lines(capture());
  ASSERT_GE(shown.size(), 11u);
  EXPECT_EQ(shown[2], "    RED TEXT");
  EXPECT_EQ(shown[4], "    REVERSE");
  EXPECT_EQ(shown[6], "    亜┏━━━┓ |");  // one-column box pieces filled to two cells
  EXPECT_EQ(shown[10], "    ready");
  const std::string coloured = capture(true);
  EXPECT_NE(coloured.find("\x1b[31mRED TEXT"), std::string::npos) << coloured;
  EXPECT_NE(coloured.find("\x1b[7mREVERSE"), std::string::npos) << coloured;

  const struct {
    const char* key;
    const char* shown;
  } cases[] = {
      {"F1", "fn 1"},       {"F10", "fn 10"},     {"S-F1", "fn 11"},     {"S-F10", "fn 20"},
      {"C-c", "byte 03"},   {"C-s", "byte 13"},   {"C-q", "byte 11"},    {"C-z", "byte 1a"},
      {"Enter", "byte 0d"}, {"Escape", "byte 1b"}, {"BSpace", "byte 08"}, {"Up", "byte 0b"},
      {"Down", "byte 0a"},  {"Left", "byte 08"},  {"Right", "byte 0c"},  {"Home", "byte 1a"},
      {"DC", "byte 7f"},    {"-l ｱ", "byte b1"},
  };
  int count = 0;
  for (const auto& c : cases) {
    keys(c.key);
    ASSERT_TRUE(wait_for("key " + std::to_string(++count) + ": " + c.shown + "\n")) << c.key;
  }
  keys("-l 亜");  // a double-byte character is two keys, lead and trail
  ASSERT_TRUE(wait_for("key " + std::to_string(++count) + ": byte 88\n"));
  ASSERT_TRUE(wait_for("key " + std::to_string(++count) + ": byte 9f\n"));
  keys("q");
  expect_restored("0");
}

TEST_F(TerminalTest, ALineTypedBeforeTheClaimIsRead) {
  start(80, 25, "--line");
  ASSERT_TRUE(wait_for("name?"));  // the pane drops trailing blanks
  keys("abx BSpace c Enter");
  ASSERT_TRUE(wait_for("line: abc\n"));
  keys("q");
  expect_restored("0");
  EXPECT_NE(capture().find("name? abc\n"), std::string::npos);
}

TEST_F(TerminalTest, TooSmallATerminalGetsAMessageUntilItGrows) {
  start(60, 20, "");
  ASSERT_TRUE(wait_for("80 x 25"));
  const std::string shown = capture();
  EXPECT_NE(shown.find("60 x 20"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("ready"), std::string::npos) << shown;
  run(tmux_ + "resize-window -t probe -x 80 -y 25");
  ASSERT_TRUE(wait_for("    ready"));
  EXPECT_EQ(lines(capture())[2], "    RED TEXT");
  keys("q");
  expect_restored("0");
}

TEST_F(TerminalTest, AFaultRestoresTheTerminal) {
  start(80, 25, "--abort");
  expect_restored("134");  // SIGABRT, after the handler put the terminal back
}

}  // namespace
