/*
 * Tries out a sound card and a PTT in two steps and prints a verdict on each. listen() gathers
 * five seconds of capture and judges its level; key() keys the transmitter, plays a tone and
 * releases once the last sample is due out of the converter. Both advance through wait(), which
 * sleeps on the port's descriptor and next event and then updates the port, so the loops see fresh
 * samples, room and faults. Each step stops at its first fault.
 */
#include "tnc/setup_check.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "modem/settings.h"
#include "modem/passband.h"

namespace tnc {

namespace {

constexpr int64_t kListenNs = 5 * host::kSecond;
constexpr int64_t kToneNs = host::kSecond;
// After the tone's last sample should have left the converter: the most
// the release may wait on a sound card that stalls.
constexpr int64_t kReleaseGraceNs = 2 * host::kSecond;
constexpr double kLowHz = 300, kHighHz = 2900;

// Waits for the port's next samples or `deadline`, whichever comes first.
void wait(AudioPort& port, host::Clock& clock, int64_t deadline) {
  const int64_t now = clock.now();
  pollfd fd{port.wait_fd(), POLLIN, 0};
  // A port without a descriptor gives a negative one; the count of 0 then leaves the wait to time
  // alone.
  clock.wait_until(std::min(deadline, port.next_event(now)), &fd, fd.fd >= 0 ? 1 : 0);
  port.update(clock.now());
}

bool listen(AudioPort& port, host::Clock& clock, FILE* out) {
  std::fprintf(out, "tekben-tnc: check 1 of 2: listening for 5 seconds\n");
  modem::Spectrum spectrum(port.sample_rate(), kLowHz, kHighHz, 10);
  std::vector<std::vector<float>> frames;
  std::vector<float> block(4096), heard;
  const int64_t end = clock.now() + kListenNs;
  port.update(clock.now());
  while (clock.now() < end && port.fault().empty()) {
    // Drains the port until it gives nothing more, so that no captured samples are left behind
    // before the wait.
    for (size_t got; (got = port.capture(block.data(), block.size())) > 0;) {
      heard.insert(heard.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
      spectrum.push(block.data(), got, &frames);
    }
    wait(port, clock, end);
  }
  // Asked before the samples are judged, since a card that failed early would otherwise look like
  // a silent one.
  if (!port.fault().empty()) {
    std::fprintf(out, "  fault: the sound card failed: %s\n", port.fault().c_str());
    return false;
  }
  if (heard.empty()) {
    std::fprintf(out, "  fault: the sound card gave no samples in 5 seconds; is its input in use?\n");
    return false;
  }
  const modem::Level level = modem::level_of(heard.data(), heard.size());
  // The floor: the median bin of the passband, the median over the frames.
  std::vector<float> floors;
  for (std::vector<float>& frame : frames) {
    // Only the middle element has to be in place, so no full sort is needed. With an even count
    // this is the upper of the two middle bins: -100, -90, -80, -70 gives -80. The frame is
    // reordered, which is harmless as it is not used again.
    std::nth_element(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(frame.size() / 2), frame.end());
    floors.push_back(frame[frame.size() / 2]);
  }
  // With no complete frame floors is empty; this then does nothing and the line below prints -140.
  std::nth_element(floors.begin(), floors.begin() + static_cast<std::ptrdiff_t>(floors.size() / 2), floors.end());
  std::fprintf(out, "  level: peak %.1f dBFS, mean %.1f dBFS; noise floor %.1f dB in a %.1f Hz bin\n",
               level.peak_dbfs, level.rms_dbfs, floors.empty() ? -140.0 : floors[floors.size() / 2],
               spectrum.bin_hz());
  if (level.clipping()) {
    std::fprintf(out, "  fault: the input clips: turn the receiver's audio or the capture level down\n");
    return false;
  }
  if (level.too_low()) {
    std::fprintf(out,
                 "  fault: the input level is too low (under -50 dBFS): turn the receiver's audio or the "
                 "capture level up, and check the cable\n");
    return false;
  }
  std::fprintf(out, "  ok\n");
  return true;
}

// Releases the PTT however the key step ends.
class Release {
 public:
  explicit Release(Ptt& ptt) : ptt_(ptt) {}
  // After a release that worked keyed() is false and nothing happens; after a failed one this
  // tries once more.
  ~Release() {
    if (ptt_.keyed()) ptt_.key(false);
  }

 private:
  Ptt& ptt_;
};

bool key(AudioPort& port, Ptt& ptt, const std::string& ptt_name, host::Clock& clock, FILE* out) {
  const modem::Settings settings;
  const double hz = modem::mark_tone(settings);
  std::fprintf(out, "tekben-tnc: check 2 of 2: keying the transmitter (PTT %s) for 1 second with a %.0f Hz tone\n",
               ptt_name.c_str(), hz);
  // Stands before the keying, so that every return below passes through its destructor.
  Release release(ptt);
  const int64_t start = clock.now();
  if (!ptt.key(true)) {
    std::fprintf(out, "  fault: the PTT cannot be keyed: %s\n", ptt.error().c_str());
    return false;
  }
  // The tone's length in samples: at 48000 samples a second, 48000 for the one second.
  const int64_t tone_samples = std::llround(port.sample_rate() * kToneNs / 1e9);
  std::vector<float> block(512);
  int64_t given = 0, first = -1;
  double phase = 0;
  const double step = 2 * M_PI * hz / port.sample_rate();
  port.update(clock.now());
  while (given < tone_samples && port.fault().empty()) {
    const size_t n = std::min<size_t>({port.playback_room(), block.size(), static_cast<size_t>(tone_samples - given)});
    // The phase runs on from block to block, so the sine has no jump where two blocks meet.
    for (size_t i = 0; i < n; ++i, phase += step) block[i] = static_cast<float>(settings.level * std::sin(phase));
    if (n > 0) {
      // Samples are numbered from 0 here, which relies on nothing having been played through this
      // port before.
      if (first < 0) first = port.converter_time(0, clock.now());
      port.play(block.data(), n);
      given += static_cast<int64_t>(n);
      continue;
    }
    wait(port, clock, start + kToneNs + kReleaseGraceNs);
    // Gives up 3 s after the start (1 s of tone, 2 s of grace), so a card that takes no more
    // samples cannot hold the transmitter keyed.
    if (clock.now() >= start + kToneNs + kReleaseGraceNs) break;
  }
  // The release once the last sample is on the air, or at the bound.
  const int64_t bound = start + kToneNs + kReleaseGraceNs;
  // The converter time is asked for again on each pass, as the port's estimate may move while it
  // plays. given > 0 keeps the index of the last sample from being -1.
  while (port.fault().empty() && given > 0 && clock.now() < std::min(bound, port.converter_time(given - 1, clock.now())))
    wait(port, clock, std::min(bound, port.converter_time(given - 1, clock.now())));
  // Released before any fault is reported; both the call's result and the state read back must
  // agree.
  const bool released = ptt.key(false) && !ptt.keyed();
  const int64_t off = clock.now();
  if (!port.fault().empty()) {
    std::fprintf(out, "  fault: the sound card failed while keyed: %s (the PTT %s)\n", port.fault().c_str(),
                 released ? "is released" : "may still be keyed!");
    return false;
  }
  if (!released) {
    std::fprintf(out, "  fault: the PTT does not release: %s; switch the transmitter off\n", ptt.error().c_str());
    return false;
  }
  if (given < tone_samples) {
    std::fprintf(out, "  fault: the sound card took only %.2f s of the tone; its output stalled\n",
                 static_cast<double>(given) / port.sample_rate());
    return false;
  }
  std::fprintf(out, "  keyed %.2f s, the tone on the air from +%.2f s; released\n  ok\n",
               static_cast<double>(off - start) / 1e9, static_cast<double>(first - start) / 1e9);
  return true;
}

}  // namespace

bool run_setup_check(AudioPort& port, Ptt& ptt, const std::string& ptt_name, host::Clock& clock, FILE* out) {
  // The second step runs even when the first found a fault, so one run reports on both.
  const bool heard = listen(port, clock, out);
  const bool keyed = key(port, ptt, ptt_name, clock, out);
  if (heard && keyed)
    std::fprintf(out, "tekben-tnc: the check passed\n");
  else
    std::fprintf(out, "tekben-tnc: the check found %d fault%s\n", !heard + !keyed, heard || keyed ? "" : "s");
  std::fflush(out);
  return heard && keyed;
}

}  // namespace tnc
