/*
 * Splits a byte stream into printable lines and moves a window of kRows over them. add() fills the
 * deque that TrafficView reads through its reference, so new text needs no copying into the view.
 * Keys end in scroll_to() or search(), which set top_, and row() and status() then format that
 * state without changing it.
 */
#include "platform/host/past_traffic.h"

#include <algorithm>
#include <cctype>

namespace host {
namespace {

constexpr uint8_t kCr = 0x0D, kLf = 0x0A, kEsc = 0x1B, kBs = 0x08;
// Codes of key presses, not of text: kDown equals kLf, but is compared only with keys.
constexpr uint8_t kUp = 0x0B, kDown = 0x0A, kHome = 0x1A;
constexpr char kStartBanner[] = "*== TEKBEN START";

bool holds(const std::string& line, const std::string& query) {
  auto same = [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b)); };
  return std::search(line.begin(), line.end(), query.begin(), query.end(), same) != line.end();
}

}  // namespace

void PastTraffic::add(const uint8_t* bytes, size_t count) {
  if (count == 0) return;
  ++changes_;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = bytes[i];
    // Skipped before a line is opened, so a lone CR adds no empty line.
    if (b == kCr) continue;
    if (!line_open_) {
      lines_.emplace_back();
      line_open_ = true;
    }
    if (b == kLf) {
      line_open_ = false;
      // Tested only at LF, when the whole line is there; it is moved out first because clear()
      // would destroy it.
      if (lines_.back().starts_with(kStartBanner)) {
        std::string start = std::move(lines_.back());
        lines_.clear();
        lines_.push_back(std::move(start));
      }
    } else {
      lines_.back() += static_cast<char>(b >= 0x20 && b < 0x7F ? b : '?');
    }
    // One byte opens at most one line, so dropping one is enough to keep the limit.
    if (lines_.size() > kLines) lines_.pop_front();
  }
}

int TrafficView::newest_top() const {
  return std::max(0, static_cast<int>(traffic_.lines().size()) - kRows);
}

// query_ survives, so n repeats the last search, from the newest line because match_ is reset.
void TrafficView::show() {
  open_ = true;
  following_ = true;
  typing_ = false;
  match_ = -1;
  note_.clear();
  top_ = newest_top();
  ++changes_;
}

int TrafficView::current_top() const { return following_ ? newest_top() : top_; }

void TrafficView::scroll_to(int top) {
  // With 100 lines the newest top is 79: a request for 90 becomes 79 and turns following back on.
  top_ = std::clamp(top, 0, newest_top());
  following_ = top_ == newest_top();
  ++changes_;
}

void TrafficView::search(bool older_than_match) {
  const auto& lines = traffic_.lines();
  int from = older_than_match && match_ >= 0 ? match_ - 1 : std::min(current_top() + kRows, static_cast<int>(lines.size())) - 1;
  for (int i = from; i >= 0 && !query_.empty(); --i) {
    if (holds(lines[static_cast<size_t>(i)], query_)) {
      match_ = i;
      note_.clear();
      scroll_to(i - kRows / 2);
      return;
    }
  }
  note_ = query_.empty() ? "" : query_ + " not found";
  ++changes_;
}

bool TrafficView::key(const KeyPress& key) {
  if (key.kind != KeyPress::kByte) return true;
  const uint8_t b = key.value;
  ++changes_;
  if (typing_) {
    if (b == kCr) {
      typing_ = false;
      match_ = -1;
      search(false);
    } else if (b == kEsc) {
      // What was typed stays in query_, so n can still search for it.
      typing_ = false;
    } else if (b == kBs) {
      if (!query_.empty()) query_.pop_back();
    } else if (b >= 0x20 && b < 0x7F && query_.size() < 20) {
      query_ += static_cast<char>(b);
    }
    return true;
  }
  switch (b) {
    case kEsc: case 'q': case 'Q': close(); return false;
    case kUp: scroll_to(current_top() - 1); break;
    case kDown: scroll_to(current_top() + 1); break;
    case 'b': case 'B': scroll_to(current_top() - kRows); break;
    case ' ': scroll_to(current_top() + kRows); break;
    case kHome: scroll_to(0); break;
    case '/':
      typing_ = true;
      query_.clear();
      break;
    case 'n': case 'N': search(true); break;
    default: break;
  }
  return true;
}

bool TrafficView::key(Key key) {
  switch (key) {
    case Key::kPageUp: scroll_to(current_top() - kRows); break;
    case Key::kPageDown: scroll_to(current_top() + kRows); break;
    case Key::kEnd: scroll_to(newest_top()); break;
  }
  return true;
}

std::string TrafficView::row(int row, bool* match) const {
  const auto& lines = traffic_.lines();
  const int at = current_top() + row;
  *match = at == match_;
  return at < static_cast<int>(lines.size()) ? lines[static_cast<size_t>(at)] : std::string();
}

std::string TrafficView::status() const {
  if (typing_) return " PAST TRAFFIC  search: " + query_ + "_";
  // 100 lines at the newest top read "80-100 of 100", an empty log "0-0 of 0".
  const int total = static_cast<int>(traffic_.lines().size());
  const int top = current_top();
  const int last = std::min(top + kRows, total);
  std::string text = " PAST TRAFFIC " + std::to_string(total == 0 ? 0 : top + 1) + "-" + std::to_string(last) +
                     " of " + std::to_string(total);
  if (!note_.empty()) return text + "  " + note_;
  return text + "  PgUp PgDn b SPACE HOME END  /call n  ESC back";
}

}  // namespace host
