// A real terminal for tests: a detached tmux session of a given size in a
// server of its own, with a temporary directory.  Tests type keys into it
// (send-keys) and read the pane back (capture-pane) as a person would.
#pragma once
#include <regex>
#include <string>
#include <vector>

namespace test_support {

class TmuxPane {
 public:
  TmuxPane();  // makes the directory and the server's configuration
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // Why tmux cannot be used here, or empty.
  static std::string unavailable();

  // Runs `shell` (a sh command line) in a new session of that size.
  void start(int columns, int rows, const std::string& shell);
  std::string capture(bool escapes = false);
  // Reads the pane until `text` shows, for at most `seconds` (a guard
  // against hanging, generous for a loaded machine); a failure shows the pane.
  bool wait_for(const std::string& text, double seconds = 30, bool escapes = false);
  // The same for `pattern`; gives its first group, or empty.
  std::string wait_for_match(const std::regex& pattern, double seconds = 30);
  void keys(const std::string& keys);  // send-keys arguments, e.g. "C-a" or "-l text"
  void resize(int columns, int rows);
  std::string file(const std::string& name) const;  // a file of the directory
  const std::string& dir() const { return dir_; }

  static std::string run(const std::string& command);
  static std::vector<std::string> lines(const std::string& text);

 private:
  std::string dir_, tmux_;
};

}  // namespace test_support
