/*
 * Turns the built-in example table into files carrying one operator's call sign, and reads a
 * directory's files back to report those that carry another station's. Both ways start by
 * upper-casing the given call or file name, so names on disk and calls in a text compare without
 * regard to case. The functions keep no state between calls: each scans the directory afresh, and
 * one that cannot be opened counts as empty. Results are plain sentences, ready to show to the
 * operator.
 */
#include "wiring/station_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/host/fd_line.h"
#include "tnc/band.h"

namespace host {

namespace {

namespace fs = std::filesystem;

// Changes just the ASCII letters a to z, whatever the locale; other bytes pass as they are.
std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::vector<std::string> names_in(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory, ignored))
    names.push_back(entry.path().filename().string());
  return names;
}

// The search resumes behind the inserted text, so a `to` that contains `from` cannot loop: in "DE
// JA1ABC" with JA1ABC/P for JA1ABC, the match is at 3 and the next search starts at 3 + 8 = 11.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

bool write_whole(const fs::path& path, const std::string& text, std::string* error) {
  // O_EXCL makes the open fail if a file of this exact name has appeared since the caller looked,
  // instead of truncating it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = "cannot write " + path.string() + ": " + errno_text(errno);
    return false;
  }
  size_t done = 0;
  // write may take only part of the text, so each round goes on from `done`; an interrupted call
  // is simply repeated.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (done < text.size() || ::close(fd) != 0) {
    *error = "cannot write " + path.string() + ": " + errno_text(errno);
    return false;
  }
  return true;
}

// The CR of a CRLF line counts as white space here and never sticks to the last word: "mycall
// ja1abc\r" gives MYCALL and JA1ABC.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string word; in >> word;) out.push_back(upper(word));
  return out;
}

// The first call sign other than `call` that a file names: after MYCALL at
// the start of a line (`mycall_file`), or after a DE.
std::string other_call(const fs::path& path, const std::string& call, bool mycall_file) {
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> w = words(line);
    // Written as i + 1 < size, since size - 1 would wrap round on an empty line; the last word has
    // no follower to test.
    for (size_t i = 0; i + 1 < w.size(); ++i) {
      const bool names = mycall_file ? i == 0 && w[0] == "MYCALL" : w[i] == "DE";
      // In "CQ DE JA2XYZ K" the DE at i = 1 yields JA2XYZ. Own calls and words that are no call
      // are passed over, and the search goes on.
      if (names && w[i + 1] != call && tnc::looks_like_call(w[i + 1])) return w[i + 1];
    }
  }
  return {};
}

}  // namespace

bool write_example_set(const std::string& directory, const std::string& call_given,
                       std::vector<std::string>* written, std::string* error) {
  written->clear();
  const std::string call = upper(call_given);
  if (!tnc::looks_like_call(call)) {
    *error = "\"" + call_given + "\" is not a call sign (3 to 10 letters, digits and '/')";
    return false;
  }
  // In any case of its name, a file there is the file TEKBEN would read.
  std::string there;
  // Collects every clash before refusing, spelled as on disk, so one message names them all.
  for (const std::string& name : names_in(directory))
    for (size_t i = 0; i < kExampleFileCount; ++i)
      if (upper(name) == upper(kExampleFiles[i].name)) there += (there.empty() ? "" : ", ") + name;
  if (!there.empty()) {
    *error = "not overwriting what is there: " + there;
    return false;
  }
  for (size_t i = 0; i < kExampleFileCount; ++i) {
    const ExampleFile& file = kExampleFiles[i];
    // The size is passed explicitly, as the bytes need not end in a NUL.
    const std::string text(reinterpret_cast<const char*>(file.bytes), file.size);
    if (!write_whole(fs::path(directory) / file.name, replaced(text, kExampleCall, call), error)) {
      for (const std::string& name : *written) ::unlink((fs::path(directory) / name).c_str());
      written->clear();
      return false;
    }
    written->push_back(file.name);
  }
  return true;
}

std::vector<std::string> station_file_notes(const std::string& directory, const std::string& call_given,
                                            const std::string& leave_key) {
  const std::string call = upper(call_given);
  std::vector<std::string> notes;
  std::vector<fs::path> message_files;
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory, ignored)) {
    const std::string name = upper(entry.path().filename().string());
    // A failed type query also gives false, so such an entry is skipped like a directory.
    if (!entry.is_regular_file(ignored)) continue;
    if (name == "TNC231.CFG") {
      const std::string other = other_call(entry.path(), call, true);
      if (!other.empty())
        notes.push_back(entry.path().filename().string() + " sets MYCALL " + other +
                        ", not your call " + call);
    } else if (name.size() > 4 && name.ends_with(".RTY")) {
      // Kept for after the loop, because the hint needs to know whether there was any at all. A
      // bare ".rty" has 4 characters and does not count.
      message_files.push_back(entry.path());
    }
  }
  if (message_files.empty())
    notes.push_back("no message file (*.rty) here: tekben --init " + call +
                    " writes an example set for your call" + (leave_key.empty() ? "" : "; " + leave_key + " leaves"));
  // Directory iteration has no fixed order; sorting keeps the notes the same from run to run.
  std::sort(message_files.begin(), message_files.end());
  for (const fs::path& path : message_files) {
    const std::string other = other_call(path, call, false);
    if (!other.empty())
      notes.push_back(path.filename().string() + " sends DE " + other + ", not your call " + call);
  }
  return notes;
}

std::string default_file_note(const std::string& directory, const std::string& file) {
  const std::string wanted = upper(file);
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory, ignored)) {
    // Compares bare file names, so a `file` with a directory part matches nothing and ends in the
    // last note, as does the name of a directory.
    if (upper(entry.path().filename().string()) != wanted || !entry.is_regular_file(ignored)) continue;
    if (wanted.size() > 4 && wanted.ends_with(".RTY")) return "";
    return file + " is not a message file (*.rty): the menu offers no default";
  }
  return file + ": no such file here: the menu offers no default";
}

}  // namespace host
