// tekben-log: the QSOs of TEKBEN's daily logs as ADIF or Cabrillo.
#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/usage.h"
#include "qsolog/adif_writer.h"
#include "qsolog/bands.h"
#include "qsolog/cabrillo_writer.h"
#include "qsolog/check.h"
#include "qsolog/journal.h"
#include "qsolog/log_reader.h"
#include "qsolog/qso_finder.h"

namespace {

// These are the statuses main itself returns. Usage errors, help and version take theirs from the
// cli helpers through parse.
constexpr int kExitOk = 0;
constexpr int kExitTrouble = 1;  // a log not read, none found, or the output not written
// Applied in two places: to the reader's warnings for one log, with the count starting again at
// the next log, and to the list of QSOs that no journal covers, once for the whole run.
constexpr size_t kWarningsPerFile = 20;
// One piece lives on the stack in stream(), so this bounds the memory a log needs there whatever
// its length. It is also the step at which a read that may stop early looks whether it has enough.
constexpr size_t kPieceBytes = 64 * 1024;

const char kUsage[] =
    "Usage: tekben-log --adif [OPTIONS] [LOG ...]\n"
    "       tekben-log --cabrillo --contest NAME [--freq KHZ] [OPTIONS] [LOG ...]\n"
    "       tekben-log --check TRUTH [--rules FILE] [--json] [OPTIONS] [LOG ...]\n"
    "\n"
    "Reads TEKBEN's daily logs (YYMMDD.log) and writes the QSOs in them to standard\n"
    "output: a transmission \"HIS DE MINE\" with a report, and a reply \"MINE DE HIS\"\n"
    "with a report within ten minutes, in either order.  Without LOG, every *.log of\n"
    "the current directory; the logs are read oldest first.  --check scores them\n"
    "against the simulated band's truth (YYMMDD.truth) as a contest sponsor would:\n"
    "valid, busted call, busted exchange, not in his log, dupes, the rate and the\n"
    "score; without LOG, the day's log beside TRUTH.\n"
    "\n"
    "  --adif               ADIF 3.1 records\n"
    "  --cabrillo           a Cabrillo 3.0 log\n"
    "  --check TRUTH        the check of the logs against the band's truth\n"
    "  --rules FILE         the contest's scoring: \"points N\", \"multiplier\n"
    "                       none|prefix|exchange\" (default: a point a valid QSO)\n"
    "  --json               the check as JSON\n"
    "  --call CALL          your call sign (default: the one after DE in what you sent)\n"
    "  --contest NAME       the CONTEST: of the Cabrillo log\n"
    "  --category KEY=VAL   a CATEGORY-KEY: line (OPERATOR, BAND, MODE, POWER, STATION,\n"
    "                       ASSISTED, TIME, TRANSMITTER, OVERLAY); may be repeated\n"
    "  --freq KHZ           the frequency in kHz of the QSOs that no frequency journal\n"
    "                       (YYMMDD.frq beside the log) covers\n"
    "  --tz ZONE            the time zone the banners' local time is in: Asia/Tokyo,\n"
    "                       JST-9 (default: the machine's, TZ honoured)\n"
    "  --utc-offset +HH:MM  or a fixed offset from UTC\n"
    "  --dupes              mark a station worked again (ADIF COMMENT DUPE, Cabrillo X-QSO:)\n"
    "  -o, --output FILE    write to FILE instead of standard output\n"
    "  -v, --verbose        list on standard error what could not be decided, with its line\n"
    "  -h, --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "\n"
    "Standard error says which time zone the logs were read in.  Every log is read\n"
    "before anything is written.\n"
    "\n"
    "Exit status: 0 written (also with warnings or no QSO); 1 a log could not be read\n"
    "(nothing is written), no log was found, or the output could not be written;\n"
    "2 a usage error.\n";

// The command line as parse() leaves it. An empty string or an empty optional means that the
// option was not given, which is how main tells a default from a choice. Call, contest and
// categories are held upper-cased, and freq_hz is in Hz although the option takes kHz.
struct Options {
  enum class Format { kNone, kAdif, kCabrillo, kCheck } format = Format::kNone;
  std::string call, contest, truth, rules;
  bool json = false;
  std::vector<std::pair<std::string, std::string>> categories;
  std::optional<int64_t> freq_hz;
  std::optional<int> utc_offset;
  std::string tz;
  bool dupes = false, verbose = false;
  std::string output;
  std::vector<std::string> logs;
};

int usage_error(const std::string& text) { return cli::usage_error("tekben-log", text); }

// True for text of one or more characters from space to tilde. Control characters fail, and so
// does a byte such as 0xE9 whether char is signed or not: as a negative value it is below 0x20, as
// 233 it is above 0x7E. Empty text is refused, so callers need no separate test for a missing
// value.
bool printable(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// Changes the ASCII letters a to z and leaves other bytes alone, so the result does not depend on
// the locale, as toupper's could.
std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Returns -1 to go on, else the exit status.
int parse(int argc, char** argv, Options* o) {
  // The codes of options without a short form start at 256, above any value a char can have, so
  // they cannot collide with 'o', 'v', 'h' or the ':' and '?' that getopt_long returns for errors.
  enum {
    kAdif = 256,
    kCabrillo,
    kCheck,
    kRules,
    kJson,
    kCall,
    kContest,
    kCategory,
    kFreq,
    kOffset,
    kTz,
    kDupes,
    kVersion
  };
  static const option kLong[] = {{"adif", no_argument, nullptr, kAdif},
                                 {"cabrillo", no_argument, nullptr, kCabrillo},
                                 {"check", required_argument, nullptr, kCheck},
                                 {"rules", required_argument, nullptr, kRules},
                                 {"json", no_argument, nullptr, kJson},
                                 {"call", required_argument, nullptr, kCall},
                                 {"contest", required_argument, nullptr, kContest},
                                 {"category", required_argument, nullptr, kCategory},
                                 {"freq", required_argument, nullptr, kFreq},
                                 {"utc-offset", required_argument, nullptr, kOffset},
                                 {"tz", required_argument, nullptr, kTz},
                                 {"dupes", no_argument, nullptr, kDupes},
                                 {"output", required_argument, nullptr, 'o'},
                                 {"verbose", no_argument, nullptr, 'v'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {"version", no_argument, nullptr, kVersion},
                                 {nullptr, 0, nullptr, 0}};
  // Silences getopt's own messages; the ':' and default cases below word them through usage_error
  // instead.
  opterr = 0;
  int c;
  // The leading '+' stops at the first argument that is not an option, so in "--adif a.log -v" the
  // "-v" is taken as a log name. The ':' after it makes a missing value come back as ':' rather
  // than '?', which lets the two errors be told apart.
  while ((c = getopt_long(argc, argv, "+:o:vh", kLong, nullptr)) != -1) {
    // optarg is null for an option without a value, and a std::string must not be built from a
    // null pointer.
    const std::string arg = optarg ? optarg : "";
    switch (c) {
      case kAdif:
      case kCabrillo:
      case kCheck: {
        // The format is worked out before it is compared, so repeating one option is accepted
        // while mixing two is refused. With --check given twice, the later TRUTH replaces the
        // earlier one.
        const auto format = c == kAdif       ? Options::Format::kAdif
                            : c == kCabrillo ? Options::Format::kCabrillo
                                             : Options::Format::kCheck;
        if (o->format != Options::Format::kNone && o->format != format)
          return usage_error("--adif, --cabrillo and --check exclude each other");
        o->format = format;
        if (c == kCheck) o->truth = arg;
        break;
      }
      case kRules:
        o->rules = arg;
        break;
      case kJson:
        o->json = true;
        break;
      case kCall:
        // Upper-cased before the test, so "jh1xyz" is accepted and kept as "JH1XYZ"; the error
        // message shows the argument as it was typed.
        o->call = upper(arg);
        if (!qsolog::is_call_sign(o->call)) return usage_error("not a call sign: " + arg);
        break;
      case kContest:
        if (!printable(arg) || arg.find(' ') != std::string::npos)
          return usage_error("a contest name is one word of printable characters: " + arg);
        o->contest = upper(arg);
        break;
      case kCategory: {
        // Traced for "category-band=20m": the key becomes "CATEGORY-BAND", loses its first 9
        // characters and is "BAND"; the value becomes "20M". Without '=', substr(0, npos) takes
        // the whole argument as the key.
        const size_t eq = arg.find('=');
        std::string key = upper(arg.substr(0, eq));
        if (key.rfind("CATEGORY-", 0) == 0) key.erase(0, 9);
        // The npos test has to come first: eq + 1 would wrap to 0 for a missing '=', and the whole
        // argument would then pass for the value.
        if (eq == std::string::npos || !qsolog::is_category(key) || !printable(arg.substr(eq + 1)))
          return usage_error(
              "--category takes KEY=VALUE with KEY one of OPERATOR, BAND, MODE, "
              "POWER, STATION, ASSISTED, TIME, TRANSMITTER, OVERLAY: " +
              arg);
        const std::string value = upper(arg.substr(eq + 1));
        const std::vector<std::string_view> values = qsolog::category_values(key);
        // The value is looked up in the list for its own key, so one that suits another category
        // is refused, and the error names the values that would do.
        if (std::find(values.begin(), values.end(), value) == values.end()) {
          std::string list;
          for (const std::string_view v : values) list += (list.empty() ? "" : ", ") + std::string(v);
          return usage_error("CATEGORY-" + key + " is one of " + list + ": " + arg.substr(eq + 1));
        }
        o->categories.emplace_back(key, value);
        break;
      }
      case kFreq:
        o->freq_hz = qsolog::parse_khz(arg);
        if (!o->freq_hz) return usage_error("--freq takes kHz, such as 14080 or 7040.5: " + arg);
        // A second test after the parse, for a well-formed number in the wrong unit: 14.080 meant
        // as MHz parses as 14.08 kHz and falls in no band.
        if (!qsolog::band_of(*o->freq_hz))
          return usage_error("--freq is in kHz, and " + arg + " kHz is in no amateur band");
        break;
      case kOffset:
        o->utc_offset = qsolog::parse_utc_offset(arg);
        if (!o->utc_offset)
          return usage_error("--utc-offset takes +HH, +HH:MM or -HHMM, at most 14 hours: " + arg);
        break;
      case kTz:
        if (!qsolog::known_zone(arg))
          return usage_error("--tz takes a zone of the zone database, such as Asia/Tokyo, or a "
                             "POSIX zone such as JST-9: " + arg);
        o->tz = arg;
        break;
      case kDupes:
        o->dupes = true;
        break;
      case 'o':
        if (arg.empty()) return usage_error("--output needs a file name");
        o->output = arg;
        break;
      case 'v':
        o->verbose = true;
        break;
      case 'h':
        return cli::show_help(kUsage);
      case kVersion:
        return cli::show_version("tekben-log");
      case ':':
        // With its value missing, the option was the last argument, and getopt has already stepped
        // past it, so it stands at optind - 1.
        return usage_error(std::string(argv[optind - 1]) + " needs a value");
      default:
        return usage_error(std::string("unknown option ") + argv[optind - 1]);
    }
  }
  // What getopt left over are the log names, kept in the order given. That order still counts
  // later, between logs whose first banners have the same time or that have none.
  for (int i = optind; i < argc; ++i) o->logs.emplace_back(argv[i]);
  // The rules between options are tested after the loop, because options may come in any order and
  // a conflict is known for certain once the last has been read.
  if (o->format == Options::Format::kNone) return usage_error("say --adif, --cabrillo or --check TRUTH");
  if (o->utc_offset && !o->tz.empty()) return usage_error("--tz and --utc-offset exclude each other");
  if (o->format != Options::Format::kCheck && (o->json || !o->rules.empty()))
    return usage_error("--json and --rules go with --check");
  if (o->format == Options::Format::kCabrillo && o->contest.empty())
    return usage_error("--cabrillo needs --contest NAME");
  // No exit status is negative, so main goes on for -1 and returns anything from 0 up, which
  // includes the 0 of a successful --help.
  return -1;
}

// The *.log files of the current directory (any case, as on DOS).
std::vector<std::string> logs_here() {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code overload keeps a directory that cannot be opened from throwing; the loop then
  // has nothing to visit, and main reports that no logs were found.
  for (const auto& entry : std::filesystem::directory_iterator(".", error)) {
    const std::string name = entry.path().filename().string();
    // The length must exceed 4, so a file called just ".log" is passed over. The test also has to
    // precede the substr, whose start would wrap for a shorter name and throw.
    if (name.size() > 4 && upper(name.substr(name.size() - 4)) == ".LOG" &&
        entry.is_regular_file(error))
      names.push_back(name);
  }
  // A directory is listed in no fixed order. Sorting by name makes runs repeatable, also for logs
  // without a banner, whose relative order main's stable sort keeps.
  std::sort(names.begin(), names.end());
  return names;
}

// Feeds the file to `reader` in pieces until `enough` holds or it ends;
// false when it cannot be read (said on standard error).
bool stream(const std::string& name, qsolog::LogReader* reader,
            const std::function<bool()>& enough) {
  std::error_code error;
  // On Linux fopen succeeds on a directory opened for reading and the failure comes at the first
  // read, so directories are told apart beforehand and get a plain message.
  if (std::filesystem::is_directory(name, error)) {
    std::fprintf(stderr, "tekben-log: %s: is a directory\n", name.c_str());
    return false;
  }
  FILE* in = std::fopen(name.c_str(), "rb");
  bool ok = in != nullptr;
  if (in) {
    char piece[kPieceBytes];
    size_t got;
    // The question comes before each read, so when `enough` already holds nothing is read, and
    // when it comes to hold partway the rest of that piece has still been fed. Pieces end at
    // arbitrary bytes, often in the middle of a line, so the reader must join them itself.
    while (!enough() && (got = std::fread(piece, 1, sizeof piece, in)) > 0)
      reader->feed(std::string_view(piece, got));
    // Zero from fread means either the end or an error, and ferror tells which. It has to be asked
    // before fclose, after which the stream may not be touched.
    ok = !std::ferror(in);
    std::fclose(in);
    // The reader is finished after an early stop too, but not after a read error, when the text it
    // holds may be cut short.
    if (ok) reader->finish();
  }
  if (!ok) std::fprintf(stderr, "tekben-log: %s: %s\n", name.c_str(), std::strerror(errno));
  return ok;
}

// What the reader finds goes to the finder; its warnings, at most
// kWarningsPerFile of them, to standard error.
class Reading : public qsolog::LogSink {
 public:
  // The finder is borrowed, not owned, and must outlive this object; in main it is declared first
  // and so destroyed last.
  explicit Reading(qsolog::LogSink* finder) : finder_(finder) {}
  void block(const qsolog::BlockStart& start) override { finder_->block(start); }
  void period_banner() override { finder_->period_banner(); }
  void line(const qsolog::TextLine& line) override { finder_->line(line); }
  void warning(const qsolog::Warning& w) override {
    // The count goes up for unprinted warnings as well, because end_of_file needs the total: after
    // 25 warnings, 20 have been printed and it says "5 more". At exactly 20 it says nothing.
    if (warnings_++ < kWarningsPerFile)
      std::fprintf(stderr, "tekben-log: %s:%d: %s\n", w.file.c_str(), w.line, w.text.c_str());
  }
  // To be called after each log. Without it the count would run on, and the next log's warnings
  // would be held back on account of this one's.
  void end_of_file(const std::string& name) {
    if (warnings_ > kWarningsPerFile)
      std::fprintf(stderr, "tekben-log: %s: %zu more warnings\n", name.c_str(),
                   warnings_ - kWarningsPerFile);
    warnings_ = 0;
  }

 private:
  qsolog::LogSink* finder_;
  size_t warnings_ = 0;
};

// Takes nothing: for reading up to a first banner.
struct Nothing : qsolog::LogSink {
  void block(const qsolog::BlockStart&) override {}
  void period_banner() override {}
  void line(const qsolog::TextLine&) override {}
  void warning(const qsolog::Warning&) override {}
};

// A strict ordering, as std::stable_sort requires: a dated log comes before an undated one, and
// two undated logs are neither before the other, so they keep their order. The fields are compared
// from year to second, the first difference deciding, with no conversion to UTC.
bool earlier(const std::optional<qsolog::DateTime>& a, const std::optional<qsolog::DateTime>& b) {
  if (!a || !b) return a && !b;  // undated logs last
  return std::tie(a->year, a->month, a->day, a->hour, a->minute, a->second) <
         std::tie(b->year, b->month, b->day, b->hour, b->minute, b->second);
}

// Each QSO's frequency from the journal beside its log; false when a
// journal cannot be read (said).  The QSOs no journal covers are listed.
bool take_frequencies(std::vector<qsolog::Qso>* qsos, std::vector<const qsolog::Qso*>* uncovered,
                      bool* any_journal) {
  std::string path;
  qsolog::Journal journal;
  // The journal is kept while successive QSOs lead to the same path. They come in order of time,
  // so those of one log mostly stand together and its journal need not be read for each.
  for (qsolog::Qso& qso : *qsos) {
    if (qsolog::journal_path(qso.file) != path) {
      path = qsolog::journal_path(qso.file);
      std::string error;
      if (!journal.read(path, &error)) {
        std::fprintf(stderr, "tekben-log: %s\n", error.c_str());
        return false;
      }
      if (journal.bad_lines())
        std::fprintf(stderr, "tekben-log: %s: %zu lines that are no frequency change: passed over\n",
                     path.c_str(), journal.bad_lines());
      *any_journal = *any_journal || !journal.empty();
    }
    if (const qsolog::FrequencyChange* change = journal.at(qso.utc))
      qso.freq_hz = change->hz;
    else
      uncovered->push_back(&qso);
  }
  return true;
}

// "890315.log:12: JH1XYZ at 1989-03-15 0030"
std::string qso_place(const qsolog::Qso& qso) {
  const qsolog::DateTime t = qsolog::utc_of(qso.utc);
  char when[32];
  std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d%02d", t.year, t.month, t.day, t.hour,
                t.minute);
  return qso.file + ":" + std::to_string(qso.line) + ": " + qso.call + " at " + when;
}

// The zone the banners were read in and its offsets at the QSOs.
void say_zone(const qsolog::Zone& zone, const std::vector<qsolog::Qso>& qsos) {
  // Holds the distinct offsets in force at the QSOs. Logs that span a change to summer time give
  // two, which are sorted and joined with " and "; with no QSO the list stays empty and the
  // brackets are left out.
  std::vector<int> offsets;
  for (const qsolog::Qso& qso : qsos) {
    const int offset = zone.offset_at(qso.utc);
    if (std::find(offsets.begin(), offsets.end(), offset) == offsets.end())
      offsets.push_back(offset);
  }
  std::sort(offsets.begin(), offsets.end());
  std::string at;
  for (const int offset : offsets) at += (at.empty() ? "" : " and ") + qsolog::offset_text(offset);
  if (zone.is_fixed()) {
    // A fixed zone has one offset for all times, so the one at time 0 will do, and the line can be
    // printed even when there are no QSOs.
    std::fprintf(stderr, "tekben-log: times in the logs read as %s (--utc-offset)\n",
                 qsolog::offset_text(zone.offset_at(0)).c_str());
    return;
  }
  const std::string name = qsolog::host_zone_name();
  std::fprintf(stderr, "tekben-log: times in the logs read in the time zone %s%s\n",
               name.empty() ? "of the machine" : name.c_str(),
               at.empty() ? "" : (" (" + at + ")").c_str());
}

// A small file whole; false when it cannot be read (said on standard error).
bool slurp(const std::string& name, std::string* bytes) {
  std::ifstream in(name, std::ios::binary);
  if (in) bytes->assign(std::istreambuf_iterator<char>(in), {});
  if (!in && !in.eof()) {
    std::fprintf(stderr, "tekben-log: %s: %s\n", name.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

// An empty path means standard output. An empty text is a valid one: fwrite then returns 0, which
// equals the size, and a named file is still created or emptied.
bool write_output(const std::string& path, const std::string& text) {
  FILE* out = path.empty() ? stdout : std::fopen(path.c_str(), "wb");
  bool ok = out && std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // The close or flush stands before `&& ok` so that it happens even after a short write. Its own
  // result counts because stdio buffers: a full disk may show itself only when the last bytes go
  // out.
  ok = out && (path.empty() ? std::fflush(out) == 0 : std::fclose(out) == 0) && ok;
  if (!ok)
    std::fprintf(stderr, "tekben-log: %s: %s\n", path.empty() ? "standard output" : path.c_str(),
                 std::strerror(errno));
  return ok;
}

}  // namespace

// Reads the logs in up to three passes: to the first banner for the order, to the first DE we sent
// when no --call was given, and then whole into the finder. Output is built in memory and written
// as the last step, so a failure in any earlier one leaves the output file untouched.
int main(int argc, char** argv) {
  Options o;
  if (const int status = parse(argc, argv, &o); status >= 0) return status;
  int status = kExitOk;
  std::vector<qsolog::TruthLog> truth;
  qsolog::Rules rules;
  // The truth and rules are read before the logs, so a mistake in them ends the run early. Without
  // --rules, `rules` keeps the values it was constructed with.
  if (o.format == Options::Format::kCheck) {
    std::string bytes, error;
    if (!slurp(o.truth, &bytes)) return kExitTrouble;
    if (!qsolog::read_truth(bytes, o.utc_offset ? qsolog::Zone::fixed(*o.utc_offset) : qsolog::Zone::host(),
                            &truth, &error)) {
      std::fprintf(stderr, "tekben-log: %s: %s\n", o.truth.c_str(), error.c_str());
      return kExitTrouble;
    }
    if (!o.rules.empty() && (!slurp(o.rules, &bytes) || !qsolog::read_rules(bytes, &rules, &error))) {
      // slurp prints its own message and does not touch `error`, so this prints one just when
      // read_rules has supplied it.
      if (!error.empty()) std::fprintf(stderr, "tekben-log: %s: %s\n", o.rules.c_str(), error.c_str());
      return kExitTrouble;
    }
    // The day's log beside the truth.
    if (o.logs.empty()) o.logs.push_back(qsolog::log_beside(o.truth));
  }
  if (o.logs.empty()) {
    o.logs = logs_here();
    if (o.logs.empty()) {
      std::fprintf(stderr, "tekben-log: no *.log files in the current directory\n");
      return kExitTrouble;
    }
  }
  // Oldest first, by the time of the first banner.
  struct Log {
    std::string name;
    std::optional<qsolog::DateTime> first_time;
  };
  std::vector<Log> logs;
  for (const std::string& name : o.logs) {
    Nothing nothing;
    qsolog::LogReader reader(name, &nothing);
    // Reading stops with the piece that brings the first banner, which for a log with its banner
    // near the top is one piece. A log without a banner is read to its end and gets no time.
    if (!stream(name, &reader, [&] { return reader.first_time().has_value(); })) {
      status = kExitTrouble;
      // Goes on to the next log, so one run names each log that fails here; the status is acted on
      // after the loop.
      continue;
    }
    logs.push_back({name, reader.first_time()});
  }
  if (status != kExitOk) return status;  // every log is read before anything is written
  // The order matters beyond looks: one finder takes the logs in turn and pairs transmissions by
  // time, so an older log must not come after a newer one.
  std::stable_sort(logs.begin(), logs.end(), [](const Log& a, const Log& b) {
    return earlier(a.first_time, b.first_time);
  });

  qsolog::FinderOptions options;
  options.my_call = o.call;
  if (o.utc_offset) options.zone = qsolog::Zone::fixed(*o.utc_offset);
  if (!o.tz.empty()) {
    setenv("TZ", o.tz.c_str(), 1);
    tzset();
  }
  if (options.my_call.empty()) {  // the one after the first DE we sent
    // A separate finder, dropped afterwards, so the QSOs it picks up on the way are not counted
    // twice. It ignores warnings, which are therefore printed just once, in the full pass.
    qsolog::QsoFinder learner(options);
    for (const Log& log : logs) {
      qsolog::LogReader reader(log.name, &learner);
      // Once the call is known, `enough` holds from the start, so the remaining logs are opened
      // but not read. If none gives a call, it stays empty and the full pass starts without one.
      if (!stream(log.name, &reader, [&] { return !learner.my_call().empty(); })) return kExitTrouble;
    }
    options.my_call = learner.my_call();
  }
  // One finder serves all the logs and is finished once, after the last, so a station still being
  // worked at the end of one log stays open into the next.
  qsolog::QsoFinder finder(options);
  Reading reading(&finder);
  for (const Log& log : logs) {
    qsolog::LogReader reader(log.name, &reading);
    if (!stream(log.name, &reader, [] { return false; })) return kExitTrouble;
    reading.end_of_file(log.name);
  }
  qsolog::Found found = finder.finish();
  say_zone(options.zone, found.qsos);
  std::vector<const qsolog::Qso*> uncovered;
  bool any_journal = false;
  if (!take_frequencies(&found.qsos, &uncovered, &any_journal)) return kExitTrouble;
  // An ADIF log or a check can do without frequencies, so with no journal and no --freq nothing is
  // said. A journal with gaps, a --freq that fills in, or a Cabrillo log makes the uncovered QSOs
  // worth reporting.
  if (!uncovered.empty() && (any_journal || o.freq_hz || o.format == Options::Format::kCabrillo)) {
    const std::string then =
        o.freq_hz ? "--freq " + std::to_string(*o.freq_hz / 1000) + " kHz taken"
                  : o.format == Options::Format::kCabrillo ? "needs --freq KHZ"
                                                           : "written without a frequency";
    if (!any_journal) {
      std::fprintf(stderr, "tekben-log: no frequency journal (.frq) beside the logs: %s%s\n",
                   then.c_str(), o.freq_hz ? " for every QSO" : "");
    } else {
      for (size_t i = 0; i < uncovered.size() && i < kWarningsPerFile; ++i)
        std::fprintf(stderr, "tekben-log: %s: no frequency journal covers it: %s\n",
                     qso_place(*uncovered[i]).c_str(), then.c_str());
      if (uncovered.size() > kWarningsPerFile)
        std::fprintf(stderr, "tekben-log: %zu more QSOs no frequency journal covers\n",
                     uncovered.size() - kWarningsPerFile);
    }
    // Stops before anything is written. The QSOs are listed first, so the user sees which ones
    // need the frequency.
    if (o.format == Options::Format::kCabrillo && !o.freq_hz)
      return usage_error("--cabrillo needs --freq KHZ for the QSOs no frequency journal (.frq) "
                         "covers");
  }
  if (o.verbose)
    for (const qsolog::Undecided& u : found.undecided)
      std::fprintf(stderr, "tekben-log: %s:%d: %s: %s\n", u.file.c_str(), u.line, u.why.c_str(),
                   u.text.c_str());
  // Just a notice: the run goes on, writes a log or check without QSOs, and can still end with
  // status 0.
  if (found.qsos.empty()) std::fprintf(stderr, "tekben-log: no QSO found\n");

  std::string text;
  if (o.format == Options::Format::kCheck) {
    const qsolog::Report report = qsolog::check(found.qsos, truth, rules);
    text = o.json ? qsolog::report_json(report) : qsolog::report_text(report);
  } else if (o.format == Options::Format::kAdif) {
    qsolog::AdifOptions adif;
    adif.freq_hz = o.freq_hz;
    adif.mark_dupes = o.dupes;
    adif.program_version = cli::version();
    text = qsolog::write_adif(found.qsos, adif);
  } else {
    qsolog::CabrilloOptions cabrillo;
    // The call given wins; otherwise it is our call as sent in the earliest QSO, found.qsos being
    // in order of time. With neither there is nothing to put in the header, so a log without QSOs
    // needs --call.
    cabrillo.callsign = o.call;
    if (cabrillo.callsign.empty() && !found.qsos.empty())
      cabrillo.callsign = found.qsos.front().station_call;
    if (cabrillo.callsign.empty())
      return usage_error("--cabrillo needs --call CALL: the logs name no call of yours");
    cabrillo.contest = o.contest;
    // The 0 is used just when no QSO lacks a frequency of its own, since a Cabrillo log with
    // uncovered QSOs and no --freq has already been refused above.
    cabrillo.freq_hz = o.freq_hz.value_or(0);
    cabrillo.categories = o.categories;
    cabrillo.mark_dupes = o.dupes;
    cabrillo.program_version = cli::version();
    text = qsolog::write_cabrillo(found.qsos, cabrillo);
  }
  if (!write_output(o.output, text)) return kExitTrouble;
  return status;
}
