// Transmit mode on the bench: what each key sends the TNC, the end of a
// transmission, files, and the screen and log it leaves.
#include <cstring>
#include <string>

#include "messages/fkeys.h"
#include "modes/modes.h"
#include "modes/modes_bench.h"

namespace {

using test_support::kEndMark;
using test_support::machine_now;

// Each test here runs transmit_mode() to its end on the simulated machine, so keys have to be
// queued before the call. Key times count from the moment type() is called, not from the start of
// the mode.
class TransmitTest : public test_support::ModesBench {
 protected:
  // One transmission as receive mode starts it: the keys, then what the
  // TNC got after the leading ^T, up to and including the end mark.
  std::string transmission(const std::string& keys) {
    // sent() returns the bytes of the whole test, so a test that transmits several times must cut
    // off what earlier transmissions left.
    const size_t before = sent().size();
    link_transmit();
    type(0, keys);
    EXPECT_EQ(transmit_mode(), 0);
    const std::string got = sent().substr(before);
    // A missing ^T is recorded as a failure but does not stop the test. The bytes come back uncut,
    // so the caller's own comparison still shows what went out.
    if (got.empty() || got[0] != '\x14') {
      ADD_FAILURE() << "no leading ^T";
      return got;
    }
    return got.substr(1);
  }
};

TEST_F(TransmitTest, KeyTable) {
  std::strcpy(LongMessages[3], "mes three\nline\\not sent");
  struct Case {
    const char* what;
    std::string keys, sent;
  };
  // The "|3" row types no closing backslash: the one inside LongMessages[3] ends the transmission,
  // "not sent" is dropped, and the message's LF goes out as CR. The other rows need a typed
  // backslash, or the mode would not return.
  const Case cases[] = {
      {"typed text upper-cased, CR and ^C sent", "ab\rz~\x03\\", "AB\rZ~\x03"},
      {"keys that do nothing", "\x02\x0e\x10\x13\x1a\x1b\\", ""},
      {"Ctrl-A sends the CQ call", "\x01\\", "CQ CQ CQ CQ DE JA1ABC JA1ABC JA1ABC \r"},
      {"'|' and a digit: the message up to its backslash ends it", "|3", "MES THREE\rLINE"},
      {"'|' and an empty message", "|0\\", ""},
      {"'|' and a key that is no digit", "|x\\", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(transmission(c.keys), c.sent + kEndMark) << c.what;
}

// Sent text is on disk a second after it went out, while the transmission
// goes on (read when the next typed key, logged as it left TxRing, reaches
// the TNC).
TEST_F(TransmitTest, SentTextIsInTheFileWithinASecond) {
  std::string on_disk;
  bench.line.set_event_sink([&](const host::ScriptLine::Event& event) {
    // The sink runs as '#' reaches the TNC, 1.5 seconds in, so the file is read while the
    // transmission is still open. Reading after transmit_mode() returned would prove nothing about
    // the delay.
    if (event.kind == host::ScriptLine::Event::Kind::kTx && event.value == '#')
      on_disk = bench.read_file("TEST.LOG");
  });
  link_transmit();
  type(0, "cq de ja1abc ");
  type(1.5, "#\\");
  EXPECT_EQ(transmit_mode(), 0);
  // The '#' is optional because it may or may not have reached the disk when the sink reads the
  // file. The text before it must be there.
  EXPECT_TRUE(std::regex_match(on_disk, std::regex(test_support::banner("TX") + "CQ DE JA1ABC #?"))) << on_disk;
}

TEST_F(TransmitTest, EverySlotKeySendsItsSlot) {
  const int keys[] = {0x05, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0F,
                      0x11, 0x12, 0x15, 0x16, 0x17, 0x18, 0x19};
  // The key code is itself the index into MessageSlots. These slots hold no backslash, so the mode
  // goes on reading keys after the slot and the typed backslash ends it: key 5 gives "SLOT 5", CR,
  // end mark.
  for (int key : keys) {
    std::snprintf(MessageSlots[key], kSlotBytes, "slot %d\n", key);
    char expected[32];
    std::snprintf(expected, sizeof expected, "SLOT %d\r%s", key, kEndMark);
    EXPECT_EQ(transmission(std::string(1, static_cast<char>(key)) + "\\"), expected) << key;
  }
}

TEST_F(TransmitTest, DateAndTimeFromTheClock) {
  const std::string got = transmission("\x04\x14\\");
  // The last digit of the seconds is left open because the clock runs on during the test. The end
  // mark must be escaped, since its backslashes would otherwise be read as regular expression
  // syntax.
  EXPECT_TRUE(std::regex_match(got, std::regex("1989-03-15 09:30:0[0-9] " +
                                               test_support::escaped(kEndMark))))
      << got;
}

TEST_F(TransmitTest, FunctionKeysAreSentLikeTypedText) {
  std::strcpy(reinterpret_cast<char*>(FunctionKeyTable), "ja2xyz ");
  // Entries are 16 bytes apart, so F10, the tenth, starts at 9 * 16 = 144.
  std::strcpy(reinterpret_cast<char*>(FunctionKeyTable) + 9 * 16, "599 ");
  fkeys_install();
  link_transmit();
  // Both function keys and the backslash are due at practically the same moment, so the expected
  // text also depends on keys coming out in the order they were queued.
  bench.keys.press_function(machine_now(), 1);
  bench.keys.press_function(machine_now(), 10);
  type(0, "\\");
  transmit_mode();
  EXPECT_EQ(sent(), std::string("\x14") + "JA2XYZ 599 " + kEndMark);
}

TEST_F(TransmitTest, ASlotEndsAtItsBackslashAndKeysTypedWhileItDrainsAreLost) {
  std::strcpy(MessageSlots[0x0F], "one\\two");
  link_transmit();
  type(0, "\x0f");
  // By 0.05 seconds the slot's backslash has already ended the input, but its bytes are still
  // going out. These keys must be thrown away, not left waiting for the next mode to read.
  type(0.05, "lost");
  transmit_mode();
  EXPECT_EQ(sent(), std::string("\x14") + "ONE" + kEndMark);
  EXPECT_FALSE(dos_key_waiting());
  test_support::run_for(bench.seconds(1));
  EXPECT_EQ(sent(), std::string("\x14") + "ONE" + kEndMark) << "nothing after the mode";
}

// The mode returns only once the last byte of the end mark is on the line,
// even with the Morse cue silent: receive state right after it cuts nothing.
TEST_F(TransmitTest, TheWholeEndMarkIsWrittenBeforeTheModeReturns) {
  for (const char* keys : {"x\\", "\\", "hello there\\"}) {
    const size_t before = sent().size();
    link_transmit();
    type(0, keys);
    transmit_mode();
    // Going to receive without any pause is the point of the test: an end mark still partly queued
    // would be cut here and ends_with() would fail. The extra second then shows that nothing
    // trails behind.
    link_receive();
    const std::string got = sent().substr(before);
    EXPECT_TRUE(got.ends_with(kEndMark)) << keys;
    EXPECT_LE(last_sent_at(), machine_now());
    test_support::run_for(bench.seconds(1));
    EXPECT_EQ(sent().substr(before), got) << keys;
  }
}

TEST_F(TransmitTest, BangInALongTransmissionDropsTheRestAndStartsAgain) {
  const std::string slot = "A QUICK BROWN FOX JUMPED OVER THE LASY DOGS BACK\r";
  link_transmit();
  type(0, "\x07");
  type(0.3, "!");
  type(0.4, "z\\");
  transmit_mode();
  const std::string got = sent();
  // The search starts at 1 to pass over the ^T that opened the first transmission. The next one
  // marks where '!' started again.
  const size_t again = got.find('\x14', 1);
  ASSERT_NE(again, std::string::npos) << got;
  const std::string part = got.substr(1, again - 1);
  EXPECT_FALSE(part.empty());
  EXPECT_LT(part.size(), slot.size() / 2);
  // What went out before the restart must be a plain beginning of the slot, which also shows that
  // '!' sends no end mark of its own.
  EXPECT_EQ(part, slot.substr(0, part.size()));
  EXPECT_EQ(got.substr(again), std::string("\x14Z") + kEndMark);
  EXPECT_EQ(separators(), 2) << "one from '!', one at the end";
}

TEST_F(TransmitTest, CuesBannerEchoAndSeparator) {
  // The fixture sets the speed to 0, which silences the cues, so it has to be raised here for the
  // beeper to record them.
  MorseSpeed = 5;
  link_transmit();
  type(0, "hi\\");
  transmit_mode();
  EXPECT_EQ(test_support::morse_letters(bench), "TR");
  // The log holds the three backslashes of the end mark but not the ^D before them; the screen row
  // below shows the same.
  EXPECT_TRUE(std::regex_match(logged(), std::regex(test_support::banner("TX") + "HI\\\\{3}")))
      << logged();
  EXPECT_EQ(bench.row(1).substr(0, 6), "HI\\\\\\ ");  // the echo of the end mark
  EXPECT_EQ(bench.row(2), std::string(80, '-'));
}

class SendFileTest : public TransmitTest {
 protected:
  // Ctrl-F opens the file name prompt and CR answers it. Pass an empty `after_keys` when the
  // closing backslash must come later, and queue that key before calling, because send() returns
  // only when the mode does.
  std::string send(const std::string& name, const std::string& after_keys = "\\") {
    return transmission("\x06" + name + "\r" + after_keys);
  }
  // Lines with CR LF ends, longer in all than TxRing.
  static std::string long_file() {
    // Each line is 22 bytes with its CR LF, so 500 lines make 11000 bytes, and still 10500 once
    // the LFs are gone.
    std::string text;
    for (int i = 0; i < 500; ++i) {
      char line[32];
      std::snprintf(line, sizeof line, "line %03d of the file\r\n", i);
      text += line;
    }
    return text;
  }
  // Gives the expected bytes for CR LF text only: a lone LF would vanish here, while the mode
  // sends it as CR.
  static std::string upper_without_lf(const std::string& text) {
    std::string out;
    for (char c : text)
      if (c != '\n') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
  }
};

TEST_F(SendFileTest, BytesOfAFile) {
  // A tab becomes four spaces wherever it stands, not a jump to a tab stop, and Ctrl-Z is skipped
  // without ending the file. The literal is split so that the 'e' is not read as part of the hex
  // escape.
  bench.write_file("NOTE.TXT", "ab\tc\r\nd\x1a" "e\n\tx");
  bench.write_file("a-rather-long-name-of-a-file.txt", "long name");
  const std::string ruler = bench.row(22);
  EXPECT_EQ(send("note.txt"), std::string("AB    C\rDE\r    X") + kEndMark);
  EXPECT_EQ(bench.row(22), ruler) << "the prompt gives the ruler back";
  EXPECT_EQ(send("a-rather-long-name-of-a-file.txt"), std::string("LONG NAME") + kEndMark);
  // A missing file and an empty name send nothing, and the mode carries on to the typed backslash.
  EXPECT_EQ(send("missing.txt"), kEndMark);
  EXPECT_EQ(send(""), kEndMark);
}

TEST_F(SendFileTest, EveryLineEndEndsTheLineOnce) {
  struct Case {
    const char* what;
    std::string file, sent;
  };
  // An LF right after a CR adds nothing, and any other LF counts as a line end. So CR LF CR LF
  // gives two CRs, not four, and the Ctrl-Z case still ends its line.
  const Case cases[] = {
      {"CR LF", "test\r\n73\r\n", "TEST\r73\r"},
      {"LF alone", "test\n73\n", "TEST\r73\r"},
      {"CR alone", "test\r73\r", "TEST\r73\r"},
      {"empty lines, LF", "a\n\nb", "A\r\rB"},
      {"empty lines, CR LF", "a\r\n\r\nb", "A\r\rB"},
      {"mixed", "a\r\nb\nc\r\n", "A\rB\rC\r"},
      {"LF after Ctrl-Z", "a\x1a\nb", "A\rB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bench.write_file("LINES.TXT", c.file);
    EXPECT_EQ(send("LINES.TXT"), c.sent + kEndMark);
  }
}

TEST_F(SendFileTest, AFileLongerThanTxRingIsSentWholeAndLogged) {
  const std::string text = long_file();
  ASSERT_GT(text.size(), 8192u);
  bench.write_file("LONG.TXT", text);
  const size_t before = logged().size();
  // A key typed while the file waits for room follows the file.
  type(30, "q\\");
  EXPECT_EQ(send("LONG.TXT", ""), upper_without_lf(text) + "Q" + kEndMark);
  // Unlike the bytes sent, the log keeps the LFs, so this copy is upper-cased without removing
  // them.
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(std::regex_match(logged().substr(before),
                               std::regex(test_support::banner("TX") + test_support::escaped(upper) +
                                          "Q\\\\{3}")));
}

TEST_F(SendFileTest, EscWhileTheFileWaitsAbandonsTheRest) {
  const std::string text = long_file();
  bench.write_file("LONG.TXT", text);
  // The 'q' typed before Esc is kept and follows the part of the file already queued; Esc drops
  // only what had not been queued yet.
  type(10, "q");
  type(20, "\x1b");
  type(70, "\\");
  const std::string got = send("LONG.TXT", "");
  const std::string whole = upper_without_lf(text);
  ASSERT_TRUE(got.ends_with(std::string("Q") + kEndMark)) << got.substr(got.size() - 20);
  // The 5 bytes cut off are the 'Q' and the four of the end mark.
  const std::string part = got.substr(0, got.size() - 5);
  EXPECT_GT(part.size(), 8000u) << "what was queued goes out";
  EXPECT_LT(part.size(), whole.size());
  EXPECT_EQ(part, whole.substr(0, part.size()));
}

}  // namespace
