// Past traffic: the host's copy of the operating period's received and sent
// text, and the view of it that covers the traffic rows.
//
// PastTraffic is fed the bytes the program writes to its log (the machine
// watches that one file): lines end at LF (a CR before it goes), a START
// banner begins a new period and forgets the old one, the banners between
// stay as the marks of each change of mode.  At most kLines lines; the
// oldest go first.  The line still being written is the last.
//
// TrafficView shows kRows of it, newest at the bottom, with a status row
// under them.  It takes every key while open (the program gets none):
//   Up / Down            a line back / on
//   PgUp / PgDn, b / SPACE   a page back / on
//   HOME / END           the period's first line / the newest
//   /CALL Return         the nearest older line holding CALL (any case),
//                        which is shown reversed; n the next older one
//   ESC or q             back to the live screen
// While it is open and at the newest line, it follows what comes in; moved
// back, it stays where it is.
#pragma once
#include <cstdint>
#include <deque>
#include <string>

#include "platform/host/keys.h"

namespace host {

class PastTraffic {
 public:
  static constexpr size_t kLines = 20000;

  void add(const uint8_t* bytes, size_t count);
  const std::deque<std::string>& lines() const { return lines_; }
  uint64_t changes() const { return changes_; }

 private:
  std::deque<std::string> lines_;
  bool line_open_ = false;  // the last line has no end yet
  uint64_t changes_ = 0;
};

class TrafficView {
 public:
  static constexpr int kRows = 21;  // the traffic window's rows
  enum class Key : uint8_t { kPageUp, kPageDown, kEnd };

  explicit TrafficView(const PastTraffic& traffic) : traffic_(traffic) {}

  bool open() const { return open_; }
  void show();
  void close() { open_ = false; }
  // A key while open: false when it closed the view.
  bool key(const KeyPress& key);
  bool key(Key key);  // keys that are no program key (PgUp, PgDn, END)

  // Row `row` (0..kRows-1) of the view, and whether it is the match; the
  // status row.
  std::string row(int row, bool* match) const;
  std::string status() const;
  uint64_t changes() const { return changes_; }

 private:
  int newest_top() const;
  int current_top() const;
  void scroll_to(int top);
  void search(bool older_than_match);

  const PastTraffic& traffic_;
  bool open_ = false;
  bool following_ = true;
  int top_ = 0;  // index of the line on the first row
  bool typing_ = false;
  std::string query_;
  int match_ = -1;
  std::string note_;
  uint64_t changes_ = 0;
};

}  // namespace host
