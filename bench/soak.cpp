// tekben-soak: a day of operation on the virtual clock, its traffic made as
// virtual time reaches it, so the run holds no script and no results.
//
// Every ten minutes: 100 characters a second from the TNC (lines of 98
// letters and CR LF) for 480 s, a burst at the line's full rate, a quiet
// spell, a transmission typed at 40 keys a second and ended by a backslash,
// quiet again, then the 100 characters a second to the end of the period.
// Optionally the operator holds the his-call prompt open for a while amid
// the traffic.
//
// Checked: every received letter is in the log, in order (the log's letters
// outside its banners against what the line delivered); every transmission
// reached the TNC whole (its text between ^T and ^D); the RSS, sampled every
// virtual hour, stays flat.  The run's notices are counted.  Exit status 0
// when all holds.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>

#include "control/tekben.h"
#include "platform/host/beeper.h"
#include "platform/host/clock.h"
#include "platform/host/display.h"
#include "platform/host/notices.h"
#include "platform/host/script_keys.h"
#include "platform/host/script_line.h"
#include "platform/pc98/machine.h"

namespace {

constexpr int64_t kStep = host::kSecond / 5;  // the driver acts on 0.2 s steps
constexpr int kStepsPerSecond = 5;
constexpr int kPeriodSeconds = 600;
constexpr int kPromptAt = 200;
constexpr int kSteadyUntil = 480, kBurstAt = 480, kTransmitAt = 520, kResumeAt = 560;
constexpr int64_t kStart = 30 * host::kSecond;  // the title, the menu and the TNC's start are over
constexpr int kLineLetters = 98;
constexpr int kTypedPerStep = 8;
constexpr size_t kTransmissionChars = 400;
constexpr int64_t kMenuAt = 15 * host::kSecond;
// Words of letters and digits, as an operator types them in lower case.
constexpr char kTransmitText[] = "cq cq de ja1abc ja1abc rst 599 599 qth tokyo name taro 73 ";

// A running digest of a byte sequence: its length and FNV-1a hash.
struct Digest {
  uint64_t count = 0, hash = 14695981039346656037ull;
  void add(uint8_t byte) {
    ++count;
    hash = (hash ^ byte) * 1099511628211ull;
  }
  bool operator==(const Digest&) const = default;
};

long rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

// The TNC's side of the soak and the operator's keys: a key source to the
// machine, which asks it what happens next.
class SoakDriver final : public host::KeySource {
 public:
  SoakDriver(host::ScriptLine& line, int hours, int burst_bytes, int prompt_seconds)
      : line_(line), steps_(static_cast<int64_t>(hours) * 3600 * kStepsPerSecond), burst_(burst_bytes),
        prompt_(prompt_seconds) {}

  bool poll(int64_t now, host::KeyPress* key) override {
    while (next_ <= now) act();
    return keys_.poll(now, key);
  }
  int64_t next_event(int64_t now) const override { return std::min(next_, keys_.next_event(now)); }

  // What the TNC received, one byte at a time.
  void tnc_byte(uint8_t byte) {
    if (byte == kCtrlT) {
      in_transmission_ = true;
      heard_.clear();
    } else if (byte == kCtrlD && in_transmission_) {
      in_transmission_ = false;
      if (!expected_.empty() && heard_ == expected_.front()) ++complete_;
      else ++broken_;
      if (!expected_.empty()) expected_.pop_front();
    } else if (in_transmission_ && std::isalnum(byte) && heard_.size() < 2 * kTransmissionChars) {
      heard_ += static_cast<char>(byte);
    }
  }

  const Digest& delivered() const { return delivered_; }
  int transmissions() const { return transmissions_; }
  int complete() const { return complete_; }
  int broken() const { return broken_ + static_cast<int>(expected_.size()); }
  long rss_early = 0, rss_peak = 0, rss_last = 0;

 private:
  static constexpr uint8_t kCtrlT = 0x14, kCtrlD = 0x04;

  void act() {
    const int64_t at = next_;
    next_ += kStep;
    if (at == kMenuAt) keys_.type(at, "1\r");
    if (at < kStart) return;
    const int64_t step = (at - kStart) / kStep;
    if (step % (3600 * kStepsPerSecond) == 0 && step > 0) sample_rss();
    if (step == steps_) {
      keys_.type(at, "\x1b");  // the end of the operating period, then of the program
      keys_.type(at + 5 * host::kSecond, "x\r");
      next_ = host::kNever;
      return;
    }
    const int64_t in_period = step % (kPeriodSeconds * kStepsPerSecond);
    const int64_t second = in_period / kStepsPerSecond;
    const bool on_second = in_period % kStepsPerSecond == 0;
    if (on_second && (second < kSteadyUntil || second >= kResumeAt)) receive_line(at, kLineLetters);
    if (on_second && second == kBurstAt) {
      for (int left = burst_; left > 2; left -= kLineLetters + 2)
        receive_line(at, std::min(kLineLetters, left - 2));
    }
    if (prompt_ > 0 && in_period == kPromptAt * kStepsPerSecond) keys_.type(at, "\x01");
    if (prompt_ > 0 && in_period == (kPromptAt + prompt_) * kStepsPerSecond) keys_.type(at, "\r");
    if (in_period == static_cast<int64_t>(kTransmitAt) * kStepsPerSecond) {
      keys_.type(at, "^");
      typing_ = true;
      typed_count_ = 0;
      typed_.clear();
      ++transmissions_;
    } else if (typing_) {
      std::string chunk;
      for (int i = 0; i < kTypedPerStep && typed_count_ < kTransmissionChars; ++i, ++typed_count_) {
        const char c = kTransmitText[typed_count_ % (sizeof kTransmitText - 1)];
        chunk += c;
        if (std::isalnum(static_cast<unsigned char>(c)))
          typed_ += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
      keys_.type(at, chunk);
      if (typed_count_ == kTransmissionChars) {
        keys_.type(at, "\\");
        expected_.push_back(typed_);
        typing_ = false;
      }
    }
  }

  // `letters` letters and CR LF, at the line's pace from `at`.
  void receive_line(int64_t at, int letters) {
    std::string text;
    for (int i = 0; i < letters; ++i) {
      random_ = random_ * 6364136223846793005ull + 1442695040888963407ull;
      const uint8_t letter = static_cast<uint8_t>('a' + (random_ >> 33) % 26);
      text += static_cast<char>(letter);
      delivered_.add(letter);
    }
    line_.deliver(at, text + "\r\n");
  }

  void sample_rss() {
    rss_last = rss_kib();
    if (rss_early == 0) rss_early = rss_last;
    rss_peak = std::max(rss_peak, rss_last);
  }

  host::ScriptLine& line_;
  host::ScriptKeys keys_;
  const int64_t steps_;
  const int burst_;
  const int prompt_;  // seconds the his-call prompt waits for its answer, 0 for none
  int64_t next_ = 0;
  uint64_t random_ = 1;
  Digest delivered_;
  bool typing_ = false;
  size_t typed_count_ = 0;
  std::string typed_;  // the letters and digits of the transmission, as sent
  int transmissions_ = 0;
  std::deque<std::string> expected_;
  bool in_transmission_ = false;
  std::string heard_;
  int complete_ = 0, broken_ = 0;
};

// The letters of the log outside its banner lines (which begin with '*').
Digest logged_letters(const std::filesystem::path& log) {
  Digest digest;
  std::ifstream in(log, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '*') continue;
    for (char c : line)
      if (c >= 'a' && c <= 'z') digest.add(static_cast<uint8_t>(c));
  }
  return digest;
}

const char kUsage[] =
    "Usage: tekben-soak [--hours N] [--burst BYTES] [--prompt SECONDS]\n"
    "Runs TEKBEN for N virtual hours (24) of traffic: 100 characters a second from the TNC,\n"
    "a burst of BYTES (3072) at the line's rate and a typed transmission every ten minutes;\n"
    "with --prompt, also the his-call prompt (Ctrl-A) answered SECONDS later, mid-traffic.\n"
    "Checks that the log holds every received character, that every transmission reached\n"
    "the TNC whole and that the RSS stays flat; exit status 1 when one does not hold.\n";

}  // namespace

int main(int argc, char** argv) {
  int hours = 24, burst = 3072, prompt = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--hours" || arg == "--burst" || arg == "--prompt") && i + 1 < argc) {
      (arg == "--hours" ? hours : arg == "--burst" ? burst : prompt) = std::atoi(argv[++i]);
    } else {
      std::fputs(kUsage, arg == "--help" ? stdout : stderr);
      return arg == "--help" ? 0 : 2;
    }
  }
  if (hours < 1 || burst < 2 || prompt < 0 || prompt > 60) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  std::string pattern = (std::filesystem::temp_directory_path() / "tekben-soak-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("tekben-soak: temporary directory");
    return 2;
  }
  const std::filesystem::path dir = pattern;
  std::ofstream(dir / "SOAK.RTY", std::ios::binary) << "TITLE\nSoak\n";
  std::ofstream(dir / "tnc231.cfg", std::ios::binary) << "MYCALL JA1ABC\nECHO OFF\n";

  host::LocalTime start{};
  host::parse_local_time("1989-03-15 09:30:00", &start);
  host::VirtualClock clock(start);
  host::Notices notices(clock);  // counted here, not written to stderr one by one
  host::ScriptLine line;
  SoakDriver driver(line, hours, burst, prompt);
  line.set_event_sink([&driver](const host::ScriptLine::Event& event) {
    if (event.kind == host::ScriptLine::Event::Kind::kTx) driver.tnc_byte(static_cast<uint8_t>(event.value));
  });
  host::HeadlessDisplay display;
  host::SilentBeeper beeper;
  pc98::MachineConfig config;
  config.directory = dir.string();
  config.disk_free = DosDiskFree{1000000, 1000000, 8, 512};
  int status;
  {
    pc98::Machine machine(config, pc98::HostDevices{clock, line, driver, display, beeper});
    status = machine.run_program(tekben_main, program_reset, {"JA1ABC", "SOAK.RTY", "0"});
  }
  const Digest logged = logged_letters(dir / "890315.log");
  const double log_mb = static_cast<double>(std::filesystem::file_size(dir / "890315.log")) / 1e6;
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);

  const bool all_logged = logged == driver.delivered();
  const bool all_sent = driver.broken() == 0 && driver.complete() == driver.transmissions();
  const bool flat = driver.rss_peak <= driver.rss_early + 1024 && driver.rss_last <= driver.rss_early + 1024;
  std::printf("virtual hours           %d\n", hours);
  std::printf("program exit status     %d\n", status);
  std::printf("received letters        %llu\n", static_cast<unsigned long long>(driver.delivered().count));
  std::printf("letters in the log      %llu (%s; log %.1f MB)\n", static_cast<unsigned long long>(logged.count),
              all_logged ? "all, in order" : "NOT the same", log_mb);
  std::printf("lost                    %lld\n", static_cast<long long>(driver.delivered().count) -
                                                     static_cast<long long>(logged.count));
  std::printf("transmissions           %d, complete %d, broken %d\n", driver.transmissions(),
              driver.complete(), driver.broken());
  const uint64_t notice_count = notices.kept().size() + notices.left_out();
  std::printf("notices                 %llu%s%s\n", static_cast<unsigned long long>(notice_count),
              notices.latest() ? ", the last: " : "", notices.latest() ? notices.latest()->text.c_str() : "");
  std::printf("RSS early / peak / last %.1f / %.1f / %.1f MB (%s)\n", driver.rss_early / 1024.0,
              driver.rss_peak / 1024.0, driver.rss_last / 1024.0, flat ? "flat" : "GROWING");
  return status == 0 && all_logged && all_sent && flat ? 0 : 1;
}
