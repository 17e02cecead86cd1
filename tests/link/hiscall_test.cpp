// The his-call capture onto F1 and the serial number onto F10, on the
// machine: the received text, the prompts over the ruler row, the keys, and
// what the system's function keys type afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "control/tekben.h"
#include "link/hiscall.h"
#include "messages/config.h"
#include "messages/fkeys.h"
#include "messages/layout.h"
#include "platform/dos.h"
#include "screen/mute.h"
#include "screen/windows.h"
#include "support/bench.h"

namespace {

using Calls = std::vector<std::string>;

// Three UTF-8 bytes stand for one screen cell, so a byte offset into a row of text is not its
// column once a dash lies before it.
const std::string kHalfDash = "\xEF\xBD\xB0";  // what the ruler's B0h shows
const char kTypePrompt[] = " INPUT HIS CALL :                 ";

// Eight groups of ten cells (four dashes, a bar, four dashes, the group's digit) fill the 80
// columns. A group takes 26 bytes, since eight of its cells have three bytes each.
std::string ruler_text() {
  std::string ruler;
  for (int group = 1; group <= 8; ++group) {
    for (int i = 0; i < 4; ++i) ruler += kHalfDash;
    ruler += '|';
    for (int i = 0; i < 4; ++i) ruler += kHalfDash;
    ruler += static_cast<char>('0' + group);
  }
  return ruler;
}

// Text as the tick handler hands it over, after the "*" fill of receive mode.
void receive(const std::string& text) {
  for (char c : text) history_put(static_cast<uint8_t>(c));
}

// Slots count from 1. Unused ones come back as empty strings, so an expected list has to go
// through padded() before it is compared.
Calls offered() {
  Calls calls;
  for (int i = 1; i <= kCallCandidates; ++i) calls.emplace_back(CallCandidates[i]);
  return calls;
}

// Fills the list up to the number of slots with empty strings. An empty candidate at the end of a
// list therefore looks the same as an unused slot.
Calls padded(Calls calls) {
  calls.resize(kCallCandidates);
  return calls;
}

// What the system's function key 1..10 types, as it has it now.
std::string system_key(int number) {
  uint8_t block[kFunctionKeyBlockBytes];
  bios_fkey_read(block);
  const char* entry = reinterpret_cast<const char*>(block + (number - 1) * 16);
  return std::string(entry, strnlen(entry, 16));
}

// Changes only the program's own table; the system's keys follow at fkeys_install(). The text must
// fit the 16 bytes of an entry, or it runs into the next key's.
void set_working_key(int number, const char* text) {
  uint8_t* entry = FunctionKeyTable + (number - 1) * 16;
  // Clearing first ends the text with zeros, because the copy below leaves out the terminator.
  std::memset(entry, 0, 16);
  std::memcpy(entry, text, std::strlen(text));
}

// "JA1AA", "JA1AB", ...: distinct calls.
std::string call(int i) { return std::string("JA1A") + static_cast<char>('A' + i); }

// The machine as receive mode leaves it: the frame drawn in colours that
// tell the rows apart, RxHistory filled with "*", standard output muted.
class HisCallTest : public ::testing::Test {
 protected:
  // Each case calls this again, because the cases of one test share a bench. The reset comes first
  // so that it cannot undo the colours, and the colours are set before the frame is drawn with
  // them.
  void start() {
    program_reset();
    ScreenColors.line1 = 31;   // red
    ScreenColors.line23 = 33;  // yellow
    ScreenColors.line24 = 36;  // cyan
    draw_frame();
    std::memset(RxHistory, '*', kRxHistoryChars);
    RxHistory[kRxHistoryChars] = 0;
    console_mute(1);
  }

  // The bench gives one letter per cell with rows 81 apart, one more than the 80 cells. Row 22,
  // counted from 0, starts at 22 * 81 = 1782.
  std::string attributes(int row, int first, int count) const {
    return bench.screen_attributes().substr(static_cast<size_t>(row) * 81 + first, count);
  }

  // Runs the capture with `keys` typed and no more: it stops at the prompt
  // that waits for the next key, which then stands on the ruler row.
  std::string prompt_after(const std::string& received, const std::string& keys) {
    // With the keys used up, the wait for another ends in a logic_error. That leaves the capture
    // halfway, before it can put the ruler back, so the prompt is still there to read.
    bench.on_machine([&] {
      start();
      receive(received);
      bench.keys.type(0, keys);
      EXPECT_THROW(input_his_call(), std::logic_error) << "the capture did not wait";
    });
    return bench.row(22);
  }

  test_support::Bench bench;
};

TEST_F(HisCallTest, CandidatesFromTheReceivedText) {
  Calls twelve_newest_first;
  std::string twelve;
  // The calls run from JA1AA to JA1AL. Ten are expected, JA1AL down to JA1AC; the two heard first
  // drop out.
  for (int i = 0; i < 12; ++i) twelve += "DE " + call(i) + " ";
  for (int i = 11; i >= 2; --i) twelve_newest_first.push_back(call(i));
  struct Case {
    const char* what;
    std::string received;
    Calls calls;
  };
  // The calls are expected newest first, a repeated one at the place of its last hearing. The
  // 15-character case shows the direction of the scan: JA1ABC before the long word is kept, JH2XYZ
  // after it is not reached. A slash belongs to a call, while a hyphen, a full stop or a high byte
  // ends it.
  const Case cases[] = {
      {"a call after DE", "CQ CQ DE JA1ABC JA1ABC K\r", {"JA1ABC"}},
      {"nothing received", "", {}},
      {"lower case", "cq de ja1abc k\r", {}},
      {"no space after the call", "CQ DE JA1ABC", {}},
      {"heard three times, another between",
       "DE JA1ABC K DE JH2XYZ K DE JA1ABC K DE JA1ABC K", {"JA1ABC", "JH2XYZ"}},
      {"offered where last heard", "DE JA1AA DE JA1AB DE JA1AA DE JA1AC ", {"JA1AC", "JA1AA", "JA1AB"}},
      {"twelve calls", twelve, twelve_newest_first},
      {"CR and more text after the call", "DE JA1ABC\rPSE K \r", {"JA1ABC"}},
      {"CR as third character stays", "DE JA\rXYZ ", {"JA\rXYZ"}},
      {"portable suffix", "DE JA1ABC/3 DE JH2XYZ-1 DE JR3QQQ.K ", {"JR3QQQ", "JH2XYZ", "JA1ABC/3"}},
      {"a high byte ends it", "DE JA1\xB0XX ", {"JA1"}},
      {"14 characters", "DE ABCDEFGHIJKLMN ", {"ABCDEFGHIJKLMN"}},
      {"15 characters end the search", "DE JA1ABC DE ABCDEFGHIJKLMNO DE JH2XYZ ", {"JA1ABC"}},
      {"a word ending in DE", "MY CODE JA1ABC ", {"JA1ABC"}},
      {"DE DE", "DE DE JA1ABC ", {"DE"}},
      {"DE and a space, most recent", "DE JA1ABC DE  ", {"", "JA1ABC"}},
      {"DE and a space, then a call", "DE  K DE JA1ABC ", {"JA1ABC", ""}},
  };
  for (const Case& c : cases) {
    bench.on_machine([&] {
      start();
      receive(c.received);
      // The copy has to be taken first, since the collecting works on it and not on RxHistory.
      his_call_snapshot();
      collect_call_candidates();
    });
    EXPECT_EQ(offered(), padded(c.calls)) << c.what;
  }
}

TEST_F(HisCallTest, TheScanIsNotShiftedByTextArrivingAfterTheCopy) {
  bench.on_machine([&] {
    start();
    receive("DE JA1ABC ");
    his_call_snapshot();
    // What arrives now shifts RxHistory under the scan, which has its copy.
    receive("DE JH2XYZ DE JR3QQQ ");
    collect_call_candidates();
  });
  EXPECT_EQ(offered(), padded({"JA1ABC"}));
}

TEST_F(HisCallTest, PromptsStandOnTheRulerRow) {
  std::string typing = kTypePrompt;
  typing.replace(18, 3, "JA1");  // the typed call is echoed from column 19 on
  struct Case {
    const char* what;
    std::string received;
    std::string keys;
    std::string prompt;
  };
  // A declined list goes on to the typing prompt, as ESC does at once. The cut to ten characters
  // concerns the display alone; the answer keeps all 14.
  const Case cases[] = {
      {"first candidate", "DE JA1ABC DE JH2XYZ ", "", "IS THIS HIS CALL [ JH2XYZ     ] ? "},
      {"second after a decline", "DE JA1ABC DE JH2XYZ ", "n", "IS THIS HIS CALL [ JA1ABC     ] ? "},
      {"shown cut to ten", "DE ABCDEFGHIJKLMN ", "", "IS THIS HIS CALL [ ABCDEFGHIJ ] ? "},
      {"list declined to its end", "DE JA1ABC DE JH2XYZ ", "nn", kTypePrompt},
      {"no candidate", "", "", kTypePrompt},
      {"ESC", "DE JA1ABC ", "\x1b", kTypePrompt},
      {"typing", "DE JA1ABC ", "\x1bJA1", typing},
  };
  const std::string ruler = ruler_text();
  for (const Case& c : cases) {
    const std::string row = prompt_after(c.received, c.keys);
    const size_t n = c.prompt.size();
    // The prompt is plain ASCII, so its n bytes are also n cells.
    EXPECT_EQ(row.substr(0, n), c.prompt) << c.what;
    // The ruler's cells after the prompt are still there (three bytes each).
    EXPECT_EQ(row.substr(n), ruler.substr(3 * n - 2 * (n / 5))) << c.what;
    // The whole prompt must carry the colour of line24, which start() made different from the
    // ruler's.
    EXPECT_EQ(attributes(22, 0, static_cast<int>(n)), std::string(n, 'j')) << c.what;  // cyan, underline
  }
}

TEST_F(HisCallTest, TheAnswerGoesOnF1WithASpace) {
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += "DE " + call(i) + " ";
  struct Case {
    const char* what;
    std::string received;
    const char* his_call;  // before the capture, or nullptr for the start value
    std::string keys;
    std::string expected_his_call;
    std::string expected_f1;
  };
  // HisCall holds at most 20 characters and F1 shows the first 15, so 25 typed characters leave no
  // room for the space. Declining all ten ends the capture without a typing prompt and adds a
  // space to the old call: "JA1ABC " becomes "JA1ABC  ". An empty line changes HisCall but leaves
  // F1 alone.
  const Case cases[] = {
      {"Return on the first", "DE JA1ABC DE JH2XYZ ", nullptr, "\r", "JH2XYZ ", "JH2XYZ "},
      {"Return on the second", "DE JA1ABC DE JH2XYZ ", nullptr, "n\r", "JA1ABC ", "JA1ABC "},
      {"14 characters whole", "DE ABCDEFGHIJKLMN ", nullptr, "\r", "ABCDEFGHIJKLMN ", "ABCDEFGHIJKLMN "},
      {"ESC and a typed call", "DE JA1ABC ", nullptr, "\x1bJR1XYZ\r", "JR1XYZ ", "JR1XYZ "},
      {"typed without candidates", "", nullptr, "JR1XYZ\r", "JR1XYZ ", "JR1XYZ "},
      {"most recent empty", "DE JA1ABC DE  ", nullptr, "JR1XYZ\r", "JR1XYZ ", "JR1XYZ "},
      {"typed 18 characters", "", nullptr, "ABCDEFGHIJKLMNOPQR\r", "ABCDEFGHIJKLMNOPQR ",
       "ABCDEFGHIJKLMNO"},
      {"typed 25 characters", "", nullptr, "ABCDEFGHIJKLMNOPQRSTUVWXY\r", "ABCDEFGHIJKLMNOPQRST",
       "ABCDEFGHIJKLMNO"},
      {"all ten declined at the start", ten, nullptr, "nnnnnnnnnn", "********************",
       std::string(15, '*')},
      {"all ten declined after a call", ten, "JA1ABC ", "nnnnnnnnnn", "JA1ABC  ", "JA1ABC  "},
      {"empty typed line", "", "JA9OLD ", "\r", " ", "JA9OLD "},
  };
  const std::string ruler = ruler_text();
  for (const Case& c : cases) {
    bench.on_machine([&] {
      start();
      set_working_key(1, "JA9OLD ");
      fkeys_install();
      // This must follow start(), whose reset gives HisCall its start value of asterisks.
      if (c.his_call) std::strcpy(HisCall, c.his_call);
      receive(c.received);
      bench.keys.type(0, c.keys);
      input_his_call();
      EXPECT_STREQ(HisCall, c.expected_his_call.c_str()) << c.what;
      EXPECT_EQ(system_key(1), c.expected_f1) << c.what;
      // The key beside F1 stays empty, so the longest text has not run over into its entry.
      EXPECT_EQ(system_key(2), "") << c.what;
      // Standard output is muted again.
      std::fprintf(dos_stdout, "muted?");
    });
    // No key may be left over, neither in the script nor in the machine's keyboard queue, so the
    // capture took exactly the keys listed.
    EXPECT_TRUE(bench.keys.empty()) << c.what;
    EXPECT_EQ(bench.machine->keyboard().queued(), 0) << c.what;
    EXPECT_EQ(bench.row(22), ruler) << c.what;
    EXPECT_EQ(attributes(22, 0, 80), std::string(80, 'Y')) << c.what;  // yellow, reverse
    EXPECT_EQ(bench.screen_text().find("muted?"), std::string::npos) << c.what;
  }
}

TEST_F(HisCallTest, TheCursorAndColourAreBackAtTheTrafficWindow) {
  bench.on_machine([&] {
    start();
    receive("DE JA1ABC ");
    bench.keys.type(0, "\r");
    input_his_call();
    // The capture leaves output muted, so it is switched on again to let the "x" show where the
    // cursor stands.
    console_mute(0);
    std::fprintf(dos_stdout, "x");
  });
  EXPECT_EQ(bench.row(9).substr(0, 1), "x");
  EXPECT_EQ(attributes(9, 0, 1), "r");  // red, no attribute
}

TEST_F(HisCallTest, SerialNumberSteps) {
  struct Case {
    const char* what;
    int16_t start;
    const char* f10;  // the message file's F10, or nullptr for none
    std::string steps;  // U up, D down
    int16_t number;
    std::string expected_f10;
  };
  // The number is padded to three digits and grows wider past 999. It stops at 0 and at 32767, the
  // largest int16_t. A file text starting with # blocks the steps: both the number and the key
  // stay as they were.
  const Case cases[] = {
      {"three up", 0, nullptr, "UUU", 3, "003 "},
      {"down at 0", 0, nullptr, "D", 0, "000 "},
      {"up, down, down, up", 0, nullptr, "UDDU", 1, "001 "},
      {"two digits", 41, nullptr, "U", 42, "042 "},
      {"over the file's string", 122, "599", "U", 123, "123 "},
      {"past 999", 999, nullptr, "U", 1000, "1000 "},
      {"back under 1000", 1000, nullptr, "D", 999, "999 "},
      {"at the top", 32767, nullptr, "U", 32767, "32767 "},
      {"switched off by #", 5, "#NR", "UUD", 5, "#NR"},
  };
  for (const Case& c : cases) {
    bench.on_machine([&] {
      program_reset();
      SerialNumber = c.start;
      if (c.f10) set_working_key(10, c.f10);
      // Puts the file's text on the system's key, where the "#NR" case must still find it after
      // the steps.
      fkeys_install();
      for (char step : c.steps) serial_number_step(step == 'U' ? 0 : 1);
      EXPECT_EQ(SerialNumber, c.number) << c.what;
      EXPECT_EQ(system_key(10), c.expected_f10) << c.what;
      EXPECT_EQ(system_key(9), "") << c.what;
    });
  }
}

TEST_F(HisCallTest, SerialNumberContinuesAfterANewMessageFile) {
  bench.on_machine([&] {
    program_reset();
    for (int i = 0; i < 3; ++i) serial_number_step(0);
    // Only the key's text goes; SerialNumber keeps its 3, so the next step gives 004.
    fkeys_prepare();  // the menu's next visit empties F10
    EXPECT_EQ(FunctionKeyTable[9 * 16], 0);
    serial_number_step(0);
    EXPECT_EQ(system_key(10), "004 ");
  });
}

TEST_F(HisCallTest, F1AndF10TypeTheCallAndTheNumber) {
  std::string typed;
  bench.on_machine([&] {
    start();
    receive("CQ DE JA1ABC K ");
    bench.keys.type(0, "\r");
    input_his_call();
    serial_number_step(0);
    serial_number_step(0);
    bench.keys.press_function(bench.seconds(1), 1);
    bench.keys.press_function(bench.seconds(1), 10);
    // Seven characters from F1 and four from F10 make 11. One read more would wait for a key that
    // never comes.
    for (int i = 0; i < 11; ++i) typed += static_cast<char>(dos_read_key());
  });
  EXPECT_EQ(typed, "JA1ABC 002 ");
}

}  // namespace
