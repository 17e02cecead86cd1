// The program's own text files written on Linux: a message file (*.rty),
// tekben.cfg or tnc231.cfg that is valid UTF-8 and holds characters beyond
// ASCII is read by the program as the Shift-JIS (CP932) text it expects.
// DOS converts it as the file is opened for reading; a file that is ASCII,
// Shift-JIS or anything else not valid UTF-8 is read byte for byte.  A
// UTF-8 byte-order mark is dropped; a character CP932 has no code for is
// read as '?'.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pc98 {

// Whether the file `name` (the part after its last '/', any case) is one of
// the program's text files.
bool is_program_text_file(std::string_view name);

struct ShiftJisText {
  std::string bytes;
  size_t unmapped = 0;  // characters read as '?'
};

// The text as Shift-JIS, or nothing when it is not UTF-8 with a character
// beyond ASCII (then it is used as it is).
std::optional<ShiftJisText> utf8_to_shift_jis(std::string_view text);

// A descriptor that reads the content of `fd` converted, with fd's file
// times; -1 when no conversion applies or the content is larger than
// kLargestConverted (fd is then used as it is).  *unmapped as above.
constexpr size_t kLargestConverted = 1 << 20;
int converted_descriptor(int fd, size_t* unmapped);

}  // namespace pc98
