// The message picker: MES-0 to MES-9 in a framed popup over the traffic
// window (console rows 5..17, columns 20..77), one key, and the window put
// back as it was.
#include "messages/picker.h"

#include <cstdio>

#include "link/log.h"
#include "messages/config.h"
#include "messages/messages.h"
#include "platform/dos.h"
#include "screen/box_chars.h"
#include "screen/console_out.h"
#include "screen/mute.h"
#include "screen/windows.h"

namespace {


const char kTopLine[] = BOX_TL BOX_H27 BOX_TR;
const char kMessageLine[] = BOX_V "[%d]%51s" BOX_V;
const char kSelectLine[] = BOX_V " SELECT MSG No%40s" BOX_V;
const char kBottomLine[] = BOX_BL BOX_H27 BOX_BR "\n";

constexpr int16_t kLeft = 20;         // console column of the frame
constexpr int16_t kTopRow = 5;        // console row of the top line
constexpr int16_t kTextColumn = 25;   // VRAM column of a message's text
constexpr int16_t kWindowRows = 21;   // console rows 2..22
constexpr int16_t kWindowColour = kColourWhite;

}  // namespace

int16_t message_picker() {
  window_save();
  console_mute(kMuteOff);
  set_color(kAttrNormal, ScreenColors.messel);
  goto_xy(kLeft, kTopRow);
  std::fprintf(dos_stdout, "%s", kTopLine);
  for (int16_t i = 0; i < kLongMessageCount; ++i) {
    const int16_t row = static_cast<int16_t>(kTopRow + 1 + i);
    goto_xy(kLeft, row);
    std::fprintf(dos_stdout, kMessageLine, i, "");
    popup_text(LongMessages[i], kTextColumn, static_cast<int16_t>(row - 1));
  }
  goto_xy(kLeft, kTopRow + 1 + kLongMessageCount);
  std::fprintf(dos_stdout, kSelectLine, "");
  goto_xy(kLeft, kTopRow + 2 + kLongMessageCount);
  std::fprintf(dos_stdout, "%s", kBottomLine);

  // The tick goes on sending meanwhile: keep the log written.
  while (!dos_key_waiting()) log_poll();
  const uint8_t key = dos_read_key();

  goto_xy(0, 2);
  for (int16_t i = 0; i < kWindowRows; ++i) {
    set_color(kAttrNormal, kWindowColour);
    std::fprintf(dos_stdout, "%80s", "");
  }
  console_mute(kMuteOn);
  window_restore();
  return key;
}
