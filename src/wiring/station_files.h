// The station's files in the directory TEKBEN runs in, as a new operator
// meets them: the example set written for one call sign, and the checks
// made before the start (no message files at all; files that name another
// station's call sign).
//
// The example set is built into the executable from examples/: two message
// files, tekben.cfg and tnc231.cfg, written with the operator's call sign in
// place of kExampleCall wherever it stands.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace host {

constexpr char kExampleCall[] = "JA1ABC";

struct ExampleFile {
  const char* name;
  const unsigned char* bytes;
  size_t size;
};
extern const ExampleFile kExampleFiles[];
extern const size_t kExampleFileCount;

// Writes the example set for `call` (upper-cased) into `directory`.  Refuses
// when the call is no call sign or a file of the set is there already (in
// any case of its name, as TEKBEN would find it): then nothing is written
// and *error says why.  On a write error the files of this call are removed
// again.  *written gets the names written.
bool write_example_set(const std::string& directory, const std::string& call,
                       std::vector<std::string>* written, std::string* error);

// What an operator with call sign `call` should hear before the first
// transmission: a hint when the directory has no message file, and one line
// for each of tnc231.cfg and the message files that names another call
// sign (MYCALL in tnc231.cfg; a call after DE in a message file).  The hint
// names `leave_key` as the way out, where the run has one.
std::vector<std::string> station_file_notes(const std::string& directory, const std::string& call,
                                            const std::string& leave_key = "");

// The notice for a FILE named on the command line that the menu will not
// offer as its default (no such file, or no message file), else empty.
// Names match without regard to case, as the menu matches them.
std::string default_file_note(const std::string& directory, const std::string& file);

}  // namespace host
