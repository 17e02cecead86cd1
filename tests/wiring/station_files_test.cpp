// The example set written for one call sign, and the notes before the start
// about the station's files.
#include "wiring/station_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace {

// Binary mode keeps each CR, so the comparisons below are byte for byte. A file that can't be
// opened yields an empty string, not an error.
std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The search resumes at the start of the text just put in, not after it, so a call that itself
// contains JA1ABC would loop forever. The new call may differ in length: JH1XYZ/1 puts eight
// characters in place of six.
std::string with_call(std::string text, const std::string& call) {
  for (size_t at = text.find("JA1ABC"); at != std::string::npos; at = text.find("JA1ABC", at))
    text.replace(at, 6, call);
  return text;
}

TEST(StationFiles, TheExampleSetIsWrittenForTheCallGiven) {
  test_support::TempDir dir;
  std::vector<std::string> written;
  std::string error;
  ASSERT_TRUE(host::write_example_set(dir.string(), "jh1xyz/1", &written, &error)) << error;
  // Comparing whole vectors fixes the order too: by character code, capitals come before small
  // letters.
  EXPECT_EQ(written, (std::vector<std::string>{"CONTEST.RTY", "RAGCHEW.RTY", "tekben.cfg", "tnc231.cfg"}));
  for (const std::string& name : written) {
    SCOPED_TRACE(name);
    const std::string example = read(std::filesystem::path(EXAMPLES_DIR) / name);
    // Without this check, a missing example and a missing written file would both read as empty
    // and compare equal.
    ASSERT_FALSE(example.empty());
    EXPECT_EQ(read(dir.path() / name), with_call(example, "JH1XYZ/1"));
  }
  // Sixteen characters are "MYCALL " (7), the call in capitals (8) and the CR (1).
  EXPECT_EQ(read(dir.path() / "tnc231.cfg").substr(0, 16), "MYCALL JH1XYZ/1\r");
  EXPECT_NE(read(dir.path() / "CONTEST.RTY").find("TEST TEST DE JH1XYZ/1 JH1XYZ/1 TEST\n"),
            std::string::npos);
  EXPECT_TRUE(host::station_file_notes(dir.string(), "jh1xyz/1").empty())
      << "a set written for the operator names no other call";
}

TEST(StationFiles, NothingIsOverwrittenAndNoHalfSetIsLeft) {
  struct Case {
    const char* what;
    const char* there;  // a file already in the directory, or null
    const char* call;
  };
  const Case cases[] = {
      {"a message file in lower case", "contest.rty", "JH1XYZ"},
      {"the TNC's file", "TNC231.CFG", "JH1XYZ"},
      {"no call sign", nullptr, "X"},
      {"a word that is no call sign", nullptr, "HELLO"},
      {"a path", nullptr, "../JH1XYZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TempDir dir;
    if (c.there) dir.write(c.there, "mine\n");
    // Filled beforehand so that the empty check below shows that a failed call clears the list,
    // not just that it adds nothing.
    std::vector<std::string> written{"stale"};
    std::string error;
    EXPECT_FALSE(host::write_example_set(dir.string(), c.call, &written, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(written.empty());
    // The count shows up a partly written set: only the file put there by the case may remain, or
    // none.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, c.there ? 1u : 0u);
    if (c.there) {
      EXPECT_EQ(read(dir.path() / c.there), "mine\n");
      // The error has to give the name as it is spelled in the directory, such as contest.rty,
      // though the set's own name is CONTEST.RTY.
      EXPECT_NE(error.find(c.there), std::string::npos) << error;
    }
  }
}

TEST(StationFiles, NotesNameWhatIsMissingAndOtherStationsCalls) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> files;
    std::vector<std::string> notes;
  };
  // Expected notes are in order: tnc231.cfg first, then A.RTY before b.rty, although b.rty is
  // written first. A call sent twice in one line, as in b.rty, gives one note, with the call in
  // capitals.
  const Case cases[] = {
      {"an empty directory", {},
       {"no message file (*.rty) here: tekben --init JH1XYZ writes an example set for your call"}},
      {"the operator's own files",
       {{"tnc231.cfg", "mycall jh1xyz\r\n"}, {"MY.RTY", "CQ\nCQ CQ DE JH1XYZ K\nCQ END\n"}},
       {}},
      {"another call in tnc231.cfg and in a CQ text",
       {{"TNC231.CFG", "RBAUD 45.45\r\nMYCALL JA1ABC\r\n"},
        {"b.rty", "TITLE\nx\nCQ\ncq cq de ja1abc ja1abc k\nCQ END\n"},
        {"A.RTY", "MES1\n QRZ? DE JR2AAA\nMES END\n"}},
       {"TNC231.CFG sets MYCALL JA1ABC, not your call JH1XYZ",
        "A.RTY sends DE JR2AAA, not your call JH1XYZ", "b.rty sends DE JA1ABC, not your call JH1XYZ"}},
      {"words after DE that are no call, MYCALL not at the start",
       {{"tnc231.cfg", "ECHO MYCALL JA1ABC\r\n"}, {"C.RTY", "DE DE DE\nMES1\nDE HE\n"}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TempDir dir;
    for (const auto& [name, text] : c.files) dir.write(name, text);
    EXPECT_EQ(host::station_file_notes(dir.string(), "jh1xyz"), c.notes);
  }
  // Where the run has a way out, the hint names it.
  test_support::TempDir empty;
  // The third argument only adds "; Ctrl-] q leaves" to the hint; the first case above shows the
  // text without it.
  EXPECT_EQ(host::station_file_notes(empty.string(), "jh1xyz", "Ctrl-] q"),
            std::vector<std::string>{"no message file (*.rty) here: tekben --init JH1XYZ writes an example set for "
                                     "your call; Ctrl-] q leaves"});
}

}  // namespace
