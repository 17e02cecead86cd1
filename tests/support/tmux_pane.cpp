/*
 * Builds tmux command lines and hands them to the shell through run(). The constructor sets up the
 * directory and the common command prefix in tmux_; the other tmux calls add a subcommand and
 * target the session named "pane", so start() has to come before keys, captures and waits. The
 * waits poll capture() and add a test failure on timeout. The destructor ends the server before it
 * deletes the directory.
 */
#include "support/tmux_pane.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/poll_until.h"

namespace test_support {

// Returns standard output alone and drops the exit status, so a command that failed and one that
// printed nothing both give an empty string.
std::string TmuxPane::run(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  pclose(pipe);
  return output;
}

std::vector<std::string> TmuxPane::lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

std::string TmuxPane::unavailable() {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) return "tmux is not installed";
  if (std::system("infocmp tmux-256color >/dev/null 2>&1") != 0) return "no tmux-256color terminfo";
  return {};
}

TmuxPane::TmuxPane() {
  char pattern[] = "/tmp/tekben-terminal-XXXXXX";
  // mkdtemp writes the real name into the array. On failure dir_ stays empty, which tells the
  // destructor there is nothing to undo.
  if (mkdtemp(pattern) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary directory";
    return;
  }
  dir_ = pattern;
  std::ofstream(dir_ + "/tmux.conf") << "set -g default-terminal tmux-256color\nset -g status off\n";
  // A server of its own for each pane: a killed one may linger a moment.
  static int panes = 0;
  // The trailing space lets callers append a subcommand directly.
  tmux_ = "tmux -L tekben-test-" + std::to_string(getpid()) + "-" + std::to_string(++panes) + " -f " +
          dir_ + "/tmux.conf ";
}

TmuxPane::~TmuxPane() {
  if (dir_.empty()) return;
  run(tmux_ + "kill-server 2>/dev/null");
  run("rm -rf " + dir_);
}

void TmuxPane::start(int columns, int rows, const std::string& shell) {
  // The command sits inside single quotes, so `shell` must contain none itself.
  run(tmux_ + "new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
      " -s pane '" + shell + "'");
}

std::string TmuxPane::capture(bool escapes) {
  return run(tmux_ + "capture-pane -p " + (escapes ? "-e " : "") + "-t pane");
}

bool TmuxPane::wait_for(const std::string& text, double seconds, bool escapes) {
  if (poll_until(seconds, [&] { return capture(escapes).find(text) != std::string::npos; })) return true;
  ADD_FAILURE() << "never shown: " << text << "\n" << capture(escapes);
  return false;
}

std::string TmuxPane::wait_for_match(const std::regex& pattern, double seconds) {
  std::smatch match;
  std::string screen;
  // The match points into `screen`, so the capture is stored there to outlive the lambda.
  if (poll_until(seconds, [&] { return std::regex_search(screen = capture(), match, pattern); })) return match[1];
  ADD_FAILURE() << "never shown\n" << screen;
  return {};
}

void TmuxPane::keys(const std::string& keys) { run(tmux_ + "send-keys -t pane " + keys); }

void TmuxPane::resize(int columns, int rows) {
  run(tmux_ + "resize-window -t pane -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

std::string TmuxPane::file(const std::string& name) const {
  std::ifstream in(dir_ + "/" + name, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace test_support
