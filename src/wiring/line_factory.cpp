/*
 * Picks a line by testing the port text against fixed names and prefixes in order; text that
 * matches none is left for the serial device at the end. The sound-card and simulator branches
 * build their TNC here, and through the context hand back pointers, a path and a flag tied to the
 * line returned. For a contest the line owns the truth file its band writes to, so the two live
 * equally long.
 */
#include "wiring/line_factory.h"

#include <cstdlib>
#include <ctime>

#include "platform/host/null_line.h"
#include "platform/host/pty_line.h"
#include "platform/host/tcp_line.h"
#include "platform/host/termios_line.h"
#include "tnc/simulator.h"
#include "tnc/sound_air.h"
#include "tnc/tuning_keys.h"
#include "tnc/truth.h"
#include "tnc/tnc_line.h"

namespace host {

namespace {

// The band's truth file, kept by the line that carries the band (the band
// writes only while the line is pumped, never as it goes).
class TruthLine final : public tnc::SimLine {
 public:
  // The base is built before truth_, so the sink takes the raw pointer while the parameter still
  // owns the file; moving the owner into truth_ leaves the file where it is. truth_ is destroyed
  // before the base, so the sink must not be called from SimLine's destructor.
  TruthLine(std::unique_ptr<tnc::TruthFile> truth, const tnc::Config& config, const tnc::SimOptions& options,
            std::shared_ptr<bool> over)
      : SimLine(config, options,
                [file = truth.get(), over](int64_t at, const std::string& fields) {
                  file->record(at, fields);
                  // The whole text has to match: an end record with further fields would not set
                  // the flag. `over` is null when the caller gave no context.
                  if (over && fields == "\"kind\":\"end\"") *over = true;
                }),
        truth_(std::move(truth)) {}

 private:
  std::unique_ptr<tnc::TruthFile> truth_;
};

}  // namespace

std::unique_ptr<Line> open_line(const std::string& port, std::string* error, std::string* note,
                                const std::string& ptt, LineContext* context) {
  // Cleared first, so that the branches with nothing to tell leave it empty.
  if (note) note->clear();
  if (port.empty()) {
    *error = "no line named";
    return nullptr;
  }
  if (port.rfind("tcp:", 0) == 0) return TcpLine::open(port.substr(4), error);
  if (port.rfind("telnet://", 0) == 0) return TcpLine::open(port.substr(9), error, TcpLine::Protocol::kTelnet);
  if (port.rfind("rfc2217://", 0) == 0)
    return TcpLine::open(port.substr(10), error, TcpLine::Protocol::kRfc2217);
  if (port == "pty") {
    auto line = PtyLine::open(error);
    if (line && note) *note = "TNC line on " + line->path();
    return line;
  }
  if (port == "null") return std::make_unique<NullLine>();
  if (port == "audio" || port.rfind("audio:", 0) == 0) {
    std::string name;
    // Both "audio" (5 characters) and "audio:" (6) pass an empty device name; "audio:USB" passes
    // "USB".
    auto air = tnc::open_sound_air(port.size() > 6 ? port.substr(6) : "", ptt, &name, error);
    if (!air) return nullptr;
    if (note) *note = "sound-card TNC on " + name + ", PTT " + ptt;
    // Taken before the move below: the front end becomes the owner, but the object stays at its
    // address.
    tnc::SoundAir& sound = *air;
    auto front_end = std::make_unique<tnc::FrontEnd>(tnc::Config{}, std::move(air));
    if (context) {
      // The view and the keys refer to objects the returned line owns, so the caller must not use
      // them once that line is gone.
      context->tuning = &sound.band_watch().view();
      if (context->clock) context->tuning_control = std::make_unique<tnc::TuningKeys>(*front_end, sound, *context->clock);
    }
    return std::make_unique<tnc::TncLine>(std::move(front_end));
  }
  if (port == "sim" || port.rfind("sim:", 0) == 0) {
    tnc::Config config;
    tnc::SimOptions options;
    if (port.size() > 4 && !tnc::parse_sim_options(std::string_view(port).substr(4), &options, error))
      return nullptr;
    const char* seed = std::getenv("TEKBEN_SIM_SEED");
    char* end = nullptr;
    if (options.seeded) {
      config.seed = options.seed;
    } else if (seed && *seed) {
      // Base 0 lets the prefix choose: "16" and "0x10" both give 16. "12z" stops at the z, so *end
      // is not 0 and the text is refused.
      config.seed = std::strtoull(seed, &end, 0);
      if (*end != 0) {
        *error = std::string("bad TEKBEN_SIM_SEED \"") + seed + "\" (a whole number)";
        return nullptr;
      }
    } else {
      // A new band every run; the note tells the seed to meet it again.
      timespec t{};
      clock_gettime(CLOCK_REALTIME, &t);
      config.seed = static_cast<uint64_t>(t.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(t.tv_nsec);
    }
    if (!options.contest) {
      if (note) *note = "built-in TNC simulator, seed " + std::to_string(config.seed);
      return std::make_unique<tnc::SimLine>(config, options, nullptr);
    }
    auto truth = std::make_unique<tnc::TruthFile>();
    RealClock real;
    Clock& clock = context && context->clock ? *context->clock : real;
    const std::string name = tnc::truth_name(clock);
    const std::string path = (context ? context->directory : std::string(".")) + "/" + name;
    // Opened before the band is made, and truth_path is set only after it, so a path in the
    // context means that the file was opened.
    if (!truth->open(path, clock, error)) return nullptr;
    truth->record(clock.now(), "\"kind\":\"band\",\"seed\":" + std::to_string(config.seed) +
                                   ",\"settings\":\"" + (port.size() > 4 ? port.substr(4) : "") + "\"");
    if (context) context->truth_path = path;
    if (note)
      *note = "built-in TNC simulator, contest band, seed " + std::to_string(config.seed) + ", truth in " + name;
    return std::make_unique<TruthLine>(std::move(truth), config, options,
                                       context ? context->practice_over : nullptr);
  }
  // A mistyped prefix ends here too and is tried as a device path.
  return TermiosLine::open(port, error, "", note);
}

}  // namespace host
