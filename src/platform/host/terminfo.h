// What a terminal can show, as the host's screens ask it: the renderer's
// sequences from the terminfo entry, whether colours are wanted, whether
// the locale and the terminal show Unicode.  The Terminal and the tuning
// screen share it.
#pragma once
#include <string>

#include "platform/host/renderer.h"

namespace host {

// Whether the locale's character set is UTF-8.
bool utf8_locale();
// NO_COLOR set and not empty asks for no colours (no-color.org).
bool no_color();
// Whether the block and dot glyphs of the tuning rows show one column wide.
bool blocks_shown();
// The renderer's sequences from the current terminfo entry (after
// setupterm or newterm); without `colours` no colour sequences.
Capabilities terminfo_capabilities(bool colours);
// One host row: UTF-8 text in the locale's terms, cut or padded with
// blanks to `width_wanted` columns (0: the renderer's width).
void put_host_row(Renderer& renderer, int row, const std::string& text, Style style, int width_wanted = 0);

}  // namespace host
