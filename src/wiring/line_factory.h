// Opens the line the user named:
//   "tcp:HOST:PORT"  TcpLine, a remote serial server in raw mode
//   "telnet://HOST:PORT", "rfc2217://HOST:PORT"
//                    TcpLine speaking telnet, and RFC 2217 (ser2net's telnet
//                    and telnet(rfc2217) accepters)
//   "pty"            PtyLine; *note says where: "TNC line on /dev/pts/N"
//   "null"           NullLine
//   "sim", "sim:SETTINGS"
//                    tnc::SimLine, the built-in TNC simulator; its seed is
//                    seed= of the settings, else TEKBEN_SIM_SEED when set
//                    (decimal, or 0x hex), else taken from the time of day;
//                    *note says which: "built-in TNC simulator, seed N".
//                    SETTINGS as tnc::parse_sim_options reads them; a
//                    contest writes its truth to YYMMDD.truth in
//                    context->directory, by context->clock's date, and the
//                    note names it: "built-in TNC simulator, contest band,
//                    seed N, truth in 261221.truth"
//   "audio", "audio:DEVICE"
//                    the sound-card TNC built in: the TNC's front end on the
//                    sound card DEVICE (part of its name; the system's
//                    default devices without one), keyed by `ptt` ("none",
//                    "vox", "rts:DEVICE", "dtr:DEVICE" or
//                    "hamlib:MODEL:DEVICE"); *note: "sound-card TNC on
//                    NAME, PTT SETTING"
//   anything else    a serial device path for TermiosLine (/dev/ttyUSB0,
//                    /dev/serial/by-id/...)
// Null on failure with *error saying what and why; *note (may be null) gets
// a line worth showing the user, or stays empty.
#pragma once
#include <memory>
#include <string>

#include "platform/host/clock.h"
#include "platform/host/line.h"
#include "platform/host/tuning.h"

namespace host {

// What a line needs of where it runs and tells back: the clock and the
// directory of a simulated contest and where its truth went, and a
// sound-card TNC's band for the tuning rows.
struct LineContext {
  Clock* clock = nullptr;
  std::string directory = ".";
  std::string truth_path;  // set when a truth file is written
  TuningView* tuning = nullptr;  // a sound-card TNC's band, for the tuning rows
  std::unique_ptr<TuningControl> tuning_control;  // and what its tuning keys act on
  // Becomes true when the practice contest's period is over.
  std::shared_ptr<bool> practice_over = std::make_shared<bool>(false);
};

std::unique_ptr<Line> open_line(const std::string& port, std::string* error, std::string* note,
                                const std::string& ptt = "none", LineContext* context = nullptr);

}  // namespace host
