/*
 * Turns what the locale and the current terminfo entry say into answers the renderer can use. The
 * locale tests and the row writer follow the process's LC_CTYPE, so setlocale has to come before
 * them. Each terminfo string is looked up by name and copied; an absent one becomes an empty
 * string or an empty function.
 */
#include "platform/host/terminfo.h"

#include <langinfo.h>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cwchar>

namespace host {

bool utf8_locale() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (strcmp(codeset, "UTF-8") == 0 || strcmp(codeset, "utf8") == 0);
}

bool no_color() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && *value != 0;
}

bool blocks_shown() { return utf8_locale() && wcwidth(L'\u2588') == 1 && wcwidth(L'\u00B7') == 1; }

namespace {

std::string capability(const char* name) {
  const char* value = tigetstr(name);
  // tigetstr gives null for a string the terminal lacks and -1 for a name that is no string
  // capability; both become empty.
  return value == nullptr || value == reinterpret_cast<const char*>(-1) ? std::string() : std::string(value);
}

}  // namespace

void put_host_row(Renderer& renderer, int row, const std::string& text, Style style, int width_wanted) {
  const int columns = width_wanted > 0 ? std::min(width_wanted, renderer.columns()) : renderer.columns();
  std::mbstate_t state{};
  const char* p = text.data();
  const char* end = p + text.size();
  int used = 0;
  while (p < end) {
    wchar_t c;
    const size_t n = std::mbrtowc(&c, p, static_cast<size_t>(end - p), &state);
    // A malformed or cut-off sequence costs one byte and shows one question mark; the state is
    // cleared because an error leaves it unusable. In UTF-8 a trailing E2 96 thus shows two.
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
      c = L'?';
      state = {};
      p += 1;
    } else {
      p += n == 0 ? 1 : n;
    }
    const int width = wcwidth(c);
    if (width < 1) continue;
    // A wide character is not split: with 5 columns and 4 used, 4 + 2 > 5 ends the text and the
    // last column is padded.
    if (used + width > columns) break;
    renderer.set_cell(row, used, static_cast<char32_t>(c), width, style);
    if (width == 2) renderer.set_cell(row, used + 1, U' ', 0, style);
    used += width;
  }
  for (; used < columns; ++used) renderer.set_cell(row, used, U' ', 1, style);
}

Capabilities terminfo_capabilities(bool colours) {
  Capabilities caps;
  auto two = [](const std::string& pattern) -> std::function<std::string(int, int)> {
    if (pattern.empty()) return {};
    return [pattern](int a, int b) {
      const char* text = tiparm(pattern.c_str(), a, b);
      return text ? std::string(text) : std::string();
    };
  };
  auto one = [](const std::string& pattern) -> std::function<std::string(int)> {
    if (pattern.empty()) return {};
    return [pattern](int a) {
      const char* text = tiparm(pattern.c_str(), a);
      return text ? std::string(text) : std::string();
    };
  };
  caps.cup = two(capability("cup"));
  caps.csr = two(capability("csr"));
  if (colours) {
    caps.setaf = one(capability("setaf"));
    caps.op = capability("op");
  }
  caps.ind = capability("ind");
  caps.sgr0 = capability("sgr0");
  caps.rev = capability("rev");
  caps.blink = capability("blink");
  caps.smul = capability("smul");
  caps.civis = capability("civis");
  caps.cnorm = capability("cnorm");
  caps.cub1 = capability("cub1");
  caps.cr = capability("cr");
  caps.el = capability("el");
  caps.clear = capability("clear");
  caps.sc = capability("sc");
  caps.rc = capability("rc");
  caps.smcup = capability("smcup");
  caps.rmcup = capability("rmcup");
  // Writing the bottom right cell does not scroll where the cursor stays at the margin (no am) or
  // the wrap waits for the next character (xenl).
  caps.last_cell_safe = tigetflag("am") <= 0 || tigetflag("xenl") > 0;
  return caps;
}

}  // namespace host
