// The operating modes on the bench: an operating period's set-up (frame,
// link, log, muted standard output) without its main loop, so a test calls
// one mode and types keys at times from now.  Readings: what the TNC got,
// the log file, the screen rows and the Morse heard.
#pragma once
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "link/link.h"
#include "link/link_bench.h"
#include "link/log.h"
#include "messages/layout.h"
#include "messages/messages.h"
#include "morse/morse.h"
#include "screen/mute.h"
#include "screen/windows.h"

namespace test_support {

const char kEndMark[] = "\x04\\\\\\";  // what a backslash sends the TNC
const char kRuleTime[] = "[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}";

// A mode banner as the log file holds it, as a regular expression.
inline std::string banner(const char* kind) {
  return std::string("\r\n\r\n\\*--- ") + kind + " MODE -{34} " + kRuleTime + " -{5}\\*\r\n";
}

inline std::string escaped(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// The beeper's tones as letters, one a gap longer than two dits.
inline std::string morse_letters(const Bench& bench) {
  struct Code {
    const char* elements;
    char letter;
  };
  static const Code codes[] = {{"-", 'T'}, {".-.", 'R'}, {"-.-", 'K'}, {"-.-.", 'C'},
                               {"--.-", 'Q'}, {"-...", 'B'}};
  const auto& changes = bench.beeper.changes();
  std::vector<std::string> letters(1);
  int64_t dit = INT64_MAX;
  for (size_t i = 0; i + 1 < changes.size(); ++i)
    if (changes[i].on) dit = std::min(dit, changes[i + 1].time - changes[i].time);
  for (size_t i = 0; i + 1 < changes.size(); ++i) {
    const int64_t length = changes[i + 1].time - changes[i].time;
    if (changes[i].on) {
      letters.back() += length > 2 * dit ? '-' : '.';
    } else if (length > 2 * dit) {
      letters.emplace_back();
    }
  }
  std::string heard;
  for (const std::string& elements : letters) {
    char letter = '?';
    for (const Code& code : codes)
      if (elements == code.elements) letter = code.letter;
    if (!elements.empty()) heard += letter;
  }
  return heard;
}

class ModesBench : public LinkBench {
 protected:
  ModesBench() {
    MorseSpeed = 0;
    default_messages("JA1ABC");
    draw_frame();
    window_home();
    open_link();
    LogFile = dos_fopen("TEST.LOG", "a");
    log_attach(dos_fileno(LogFile));
    console_mute(1);
  }
  ~ModesBench() override {
    console_mute(0);
    log_attach(0);
    std::fclose(LogFile);
    LogFile = nullptr;
  }
  // Keys arriving `after` seconds from now.
  void type(double after, const std::string& text) {
    bench.keys.type(machine_now() + bench.seconds(after), text);
  }
  std::string sent() const { return bench.line.sent(); }
  std::string logged() {
    log_flush();
    return bench.read_file("TEST.LOG");
  }
  // How many traffic-window rows are a full row of dashes.
  int separators() const {
    int rows = 0;
    for (int row = 1; row <= 21; ++row) rows += bench.row(row) == std::string(80, '-');
    return rows;
  }
  // The time of the last byte the TNC got.
  int64_t last_sent_at() const {
    int64_t at = -1;
    for (const auto& event : bench.line.events())
      if (event.kind == host::ScriptLine::Event::Kind::kTx) at = event.time;
    return at;
  }
};

}  // namespace test_support
