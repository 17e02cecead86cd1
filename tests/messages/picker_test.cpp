// The message picker: the popup as the running program shows it, the key it
// returns, and the traffic window given back.
#include "messages/picker.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "control/tekben.h"
#include "messages/messages.h"
#include "modes/modes_bench.h"
#include "screen/console_out.h"
#include "support/temp_dir.h"
#include "wiring/scenario.h"

namespace {

std::vector<std::string> rows_of(const std::string& screens, int snapshot) {
  std::istringstream lines(screens);
  std::string line;
  std::vector<std::string> rows;
  for (int n = 0; std::getline(lines, line); ++n)
    if (n / 26 == snapshot && n % 26 < 25) rows.push_back(line);
  return rows;
}

TEST(PickerScenarioTest, ThePopupAndTheMessageItSends) {
  const test_support::TempDir dir;
  // Sixty characters, ten more than a popup row shows.
  const std::string sixty = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX";
  dir.write("P.RTY", "TITLE\npicker\nMES1\n" + sixty +
                         "\nMES\nMES2\nbefore$after\nMES\nMES3\nthird one\\\nMES\n");
  host::ScenarioOptions options;
  options.directory = dir.string();
  // The first screen is taken while the popup waits for a key, the second three seconds after 3
  // has chosen a message. Escape and x then end the program, which the script requires.
  const host::ScenarioResult result = host::run_scenario(
      options,
      "wait 15\nkey 1\\r\nwait 5\nrx HELLO\\r\nwait 2\nkey ^\nwait 2\nkey |\nwait 1\nscreen\n"
      "key 3\nwait 3\nscreen\nkey \\e\nkey x\\r\nexpect-exit 30\n",
      {"JA1ABC", "P.RTY", "0"}, tekben_main, program_reset);
  ASSERT_EQ(result.status, 0) << result.error;

  const std::vector<std::string> popup = rows_of(result.screens, 0);
  ASSERT_EQ(popup.size(), 25u);
  // From the frame's left vertical line on (the cells left of it may hold
  // wider glyphs of the traffic window): MES-0's row is "[0]" and blanks.
  const std::string& row0 = popup[5];
  const size_t bracket = row0.find("[0]");
  ASSERT_NE(bracket, std::string::npos) << row0;
  ASSERT_EQ(row0.substr(0, 19), std::string(19, ' '));
  // The frame's line is read off the screen, so its character is not written into the test. The 19
  // blanks checked before it make byte 19 the same as column 19.
  const std::string bar = row0.substr(19, bracket - 19);
  auto framed = [&](int row) {
    const std::string& text = popup[row];
    const size_t left = text.find(bar);
    // A row without the line is returned whole, so that a failure prints what was there.
    return left == std::string::npos ? text : text.substr(left);
  };
  // The inside is 54 columns wide: 3 + 51 here, 4 + 50 for the cut message, 10 + 44 and 14 + 40
  // further down.
  EXPECT_TRUE(framed(5).starts_with(bar + "[0]" + std::string(51, ' ') + bar));
  EXPECT_TRUE(framed(6).starts_with(bar + "[1] " + sixty.substr(0, 50) + bar)) << framed(6);
  // The text stored is "before$after"; the popup shows it only up to the dollar sign.
  EXPECT_TRUE(framed(7).starts_with(bar + "[2] before" + std::string(44, ' ') + bar)) << framed(7);
  EXPECT_TRUE(framed(8).starts_with(bar + "[3] third one\\")) << framed(8);
  EXPECT_TRUE(framed(14).starts_with(bar + "[9]" + std::string(51, ' ') + bar));
  EXPECT_TRUE(framed(15).starts_with(bar + " SELECT MSG No" + std::string(40, ' ') + bar));
  EXPECT_NE(popup[4].substr(19, 10), std::string(10, ' ')) << "the top line";
  EXPECT_NE(popup[16].substr(19, 10), std::string(10, ' ')) << "the bottom line";

  // The popup is gone; the window shows the received text and the echo.
  const std::vector<std::string> after = rows_of(result.screens, 1);
  ASSERT_EQ(after.size(), 25u);
  bool hello = false, sent = false, frame = false;
  for (const std::string& row : after) {
    hello |= row.rfind("HELLO", 0) == 0;
    sent |= row.rfind("THIRD ONE\\\\\\", 0) == 0;
    // One piece of the frame's line in any row means that the popup was not fully removed.
    frame |= row.find(bar) != std::string::npos;
  }
  EXPECT_TRUE(hello);
  EXPECT_TRUE(sent);
  EXPECT_FALSE(frame);
  EXPECT_NE(result.tnc_bytes.find(std::string("\x14THIRD ONE") + test_support::kEndMark),
            std::string::npos);
}

class PickerTest : public test_support::ModesBench {};

TEST_F(PickerTest, AnyKeyIsReturnedAndTheWindowComesBackInColour37) {
  // A green window with text in it.
  console_mute(0);
  goto_xy(0, 2);
  for (int i = 0; i < 21; ++i) {
    set_color(0, 32);
    std::fprintf(dos_stdout, "%80s", "");
  }
  console_mute(1);
  // The carriage return ends the first line, so writing stops right after "second" on the next
  // row, the position checked at the end.
  for (const char* text : {"first line\r", "second"}) {
    for (const char* c = text; *c; ++c) window_put(static_cast<uint8_t>(*c));
  }
  std::strcpy(LongMessages[4], "a message that the popup shows");
  auto window = [&] {
    std::string rows;
    for (int row = 1; row <= 21; ++row) rows += bench.row(row) + "\n";
    return rows;
  };
  const std::string before = window();
  // A letter, Escape and a digit all come back unchanged; the picker does not reject a key that
  // names no message.
  for (uint8_t key : {uint8_t{'x'}, uint8_t{0x1B}, uint8_t{'7'}}) {
    // The key is scheduled first, because message_picker returns only with a key.
    type(0.5, std::string(1, static_cast<char>(key)));
    EXPECT_EQ(message_picker(), key);
    EXPECT_EQ(window(), before);
    const std::string attributes = bench.screen_attributes();
    for (int row = 1; row <= 21; ++row)
      EXPECT_EQ(attributes.substr(row * 81, 80), std::string(80, 'w')) << row;
  }
  // Written after three popups, this has to land directly behind "second".
  window_put('!');
  EXPECT_TRUE(bench.row(2).starts_with("second!\u2588 ")) << "the old write position";
}

}  // namespace
