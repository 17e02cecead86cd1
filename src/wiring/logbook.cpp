/*
 * Follows the log the program is writing and tells from it whether a call was worked before. A
 * poll feeds newly appended bytes through the reader into the finder, takes any change of the rig,
 * then renews the count and the dupe set; a new call on F1 reads the log once more before its
 * verdict. A QSO's band is looked up by its UTC time in the journals of rig frequencies. open()
 * comes first, then attach(), which sets the machine and clock the rest works with.
 */
#include "wiring/logbook.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/host/notices.h"
#include "qsolog/bands.h"

namespace host {

namespace {

constexpr int64_t kPoll = kSecond;
// In seconds, as QSO times are; kPoll is in the units of the reactor's clock.
constexpr int64_t kTenMinutes = 600, kHour = 3600;

qsolog::DateTime date_time(const LocalTime& t) {
  return {t.year, t.month, t.day, t.hour, t.minute, t.second};
}

// All of a log, through the reader and the finder.
bool read_whole(const std::string& path, qsolog::QsoFinder* finder, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  qsolog::LogReader reader(path, finder);
  char piece[64 * 1024];
  ssize_t got;
  while ((got = ::read(fd, piece, sizeof piece)) > 0)
    reader.feed(std::string_view(piece, static_cast<size_t>(got)));
  // Saved before close(), which may change errno.
  const int failure = got < 0 ? errno : 0;
  ::close(fd);
  if (failure) {
    *error = path + ": " + std::strerror(failure);
    return false;
  }
  // Only after a read that reached the end of the file; a failed one returns above and its QSOs
  // are not used.
  reader.finish();
  return true;
}

// Null outside the known bands. Worked keeps this pointer and no copy of the text, so the name has
// to outlive the logbook.
const char* band_name(int64_t hz) {
  const qsolog::Band* band = qsolog::band_of(hz);
  return band ? band->adif : nullptr;
}

}  // namespace

std::unique_ptr<Logbook> Logbook::open(const LogbookOptions& options, const std::string& call,
                                       std::string* error) {
  std::shared_ptr<tnc::Rig> rig;
  if (!options.rig.empty() && !(rig = tnc::Rig::open(options.rig, error))) return nullptr;
  // The constructor is private, so std::make_unique cannot call it.
  std::unique_ptr<Logbook> book(new Logbook(call, std::move(rig), options.rig_reads));
  for (const std::string& path : options.worked) {
    qsolog::FinderOptions finder_options;
    // The call as the constructor stored it, in capitals, not as the caller wrote it.
    finder_options.my_call = book->call_;
    qsolog::QsoFinder finder(finder_options);
    if (!read_whole(path, &finder, error)) return nullptr;
    qsolog::Journal journal;
    if (!journal.read(qsolog::journal_path(path), error)) return nullptr;
    for (qsolog::Qso& qso : finder.finish().qsos) {
      // No change in the journal for that time leaves the band unknown, and same_band() then lets
      // the QSO match any band.
      const qsolog::FrequencyChange* change = journal.at(qso.utc);
      const char* band = change ? band_name(change->hz) : nullptr;
      book->earlier_.push_back({std::move(qso), band});
    }
  }
  return book;
}

Logbook::Logbook(const std::string& call, std::shared_ptr<tnc::Rig> rig, tnc::RigWatch::Reads reads) {
  if (rig) rig_ = std::make_unique<tnc::RigWatch>(std::move(rig), reads);
  for (char c : call) call_ += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

Logbook::~Logbook() {
  // A silent rig has had this closing entry from read_rig() already. journal() reads clock_, so
  // the clock must still exist when the logbook is destroyed.
  if (rig_ && journal_started_ && !rig_->silent()) journal(0, "-");  // the run is over
  if (log_fd_ >= 0) ::close(log_fd_);
}

void Logbook::attach(pc98::Machine* machine, const std::string& directory) {
  machine_ = machine;
  clock_ = &machine->clock();
  directory_ = directory;
  // The callbacks handed over here hold `this`, so the logbook must stay alive and in place for as
  // long as the machine can call them.
  machine->keyboard().on_block_written = [this] { f1_written(); };
  // No deadline of its own: the machine wakes at least once a wall second
  // anyway (its clock), and a second wake a second would double an idle
  // run's wake-ups.
  machine->reactor().add({.ready = [this](int64_t now) {
    if (now >= next_poll_) poll(now);
  }});
  // A read on the rig's thread is taken as soon as it comes back.
  if (rig_ && rig_->fd() >= 0)
    machine->reactor().add({.fd = [this] { return rig_->fd(); }, .ready = [this](int64_t now) { read_rig(now); }});
}

void Logbook::poll(int64_t now) {
  // Counted from now and not from the time that was due, so a late wake is not followed by polls
  // to catch up.
  next_poll_ = now + kPoll;
  // The log the program writes now: a new day's period opens a new one.
  const std::string status = current_status(StatusItem::kLog);
  // With "log 261221.log" the name is what follows the first 4 characters. A log that could not be
  // opened leaves log_fd_ below 0, so it is tried again although its name is unchanged.
  if (status.rfind("log ", 0) == 0 && (log_fd_ < 0 || status.substr(4) != log_name_)) {
    if (log_fd_ >= 0) {
      // The old log's last bytes are read before it is closed. Its QSOs then move to earlier_,
      // where they still count for dupes in the new period; their bands are looked up now, before
      // follow() reads another journal into day_journal_.
      read_log();
      for (qsolog::Qso& qso : finder_->finish().qsos) {
        const char* band = band_at(qso.utc);
        earlier_.push_back({std::move(qso), band});
      }
      ::close(log_fd_);
      log_fd_ = -1;
      read_ = 0;
    }
    follow(status.substr(4));
  }
  read_log();
  if (rig_) read_rig(now);
  if (finder_ && (!finder_->closed().empty() || !finder_->open_qsos().empty()))
    post_status(StatusItem::kQsos, count_text());
  // Last, since the set depends on both the log and the rig's band as just read.
  find_dupe_calls();
}

void Logbook::follow(const std::string& name) {
  log_name_ = name;
  log_path_ = directory_ + "/" + name;
  log_fd_ = ::open(log_path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (log_fd_ < 0) return;  // asked again at the next poll
  std::string error;
  // Read before journal() below appends to the same file, so that this run's changes are in
  // run_journal_ alone.
  if (!day_journal_.read(qsolog::journal_path(log_path_), &error)) post_notice(error);
  qsolog::FinderOptions options;
  options.my_call = call_;
  finder_ = std::make_unique<qsolog::QsoFinder>(options);
  // The reader feeds the finder it was given, so the two are replaced together.
  reader_ = std::make_unique<qsolog::LogReader>(name, finder_.get());
  // The journal holds changes only: without this entry, the new file would give no band for QSOs
  // made before the next change.
  if (rig_ && rig_->reading()) journal(rig_->reading()->hz, rig_->reading()->mode);  // where it stands
}

void Logbook::read_log() {
  if (log_fd_ < 0) return;
  char piece[16 * 1024];
  ssize_t got;
  // Reading 0 bytes means nothing more yet, and the file stays open. With 300 bytes read and the
  // file grown to 420, the next call starts at 300 and feeds 120, so the reader gets each byte
  // once.
  while ((got = ::pread(log_fd_, piece, sizeof piece, read_)) > 0) {
    reader_->feed(std::string_view(piece, static_cast<size_t>(got)));
    read_ += got;
  }
}

void Logbook::read_rig(int64_t now) {
  switch (rig_->poll(now)) {
    case tnc::RigWatch::Change::kNone:
      return;
    case tnc::RigWatch::Change::kSilent:
      post_notice("the rig stopped answering (" + rig_->error() + "): asked again every 10 s");
      post_status(StatusItem::kRig, "rig not answering");
      // Ends the hold of the last frequency; QSOs made while the rig is silent would otherwise be
      // given its band.
      journal(0, "-");
      return;
    case tnc::RigWatch::Change::kBack:
      post_notice("the rig answers again");
      [[fallthrough]];
    case tnc::RigWatch::Change::kReading:
      post_status(StatusItem::kRig, tnc::reading_text(*rig_->reading()));
      journal(rig_->reading()->hz, rig_->reading()->mode);
      return;
  }
}

void Logbook::journal(int64_t hz, const std::string& mode) {
  const qsolog::DateTime local = date_time(clock_->local_time());
  const int64_t utc = qsolog::Zone::host().to_utc(local).value_or(0);
  // Kept in memory even when no log is open yet, so that band_at() knows the change either way.
  run_journal_.add({utc, hz, mode});
  if (log_fd_ < 0) return;  // written once the day's log is known
  // The local time counted as if it were UTC; its distance from the real UTC is the zone's offset.
  // At 09:00 local and 00:00 UTC it is 32400 s, written as 540 minutes.
  const int64_t naive = qsolog::days_from_civil(local.year, local.month, local.day) * 86400 +
                        local.hour * 3600 + local.minute * 60 + local.second;
  const std::string line =
      qsolog::journal_line(local, static_cast<int>((naive - utc) / 60), hz, mode) + "\r\n";
  const std::string path = qsolog::journal_path(log_path_);
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  const bool ok = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  if (fd >= 0) ::close(fd);
  // One notice for a row of failures; a write that succeeds clears the flag, and the next failure
  // is told again.
  if (!ok && !journal_failed_) post_notice(path + ": the frequency is not recorded: " + std::strerror(errno));
  journal_failed_ = !ok;
  journal_started_ = true;
}

const char* Logbook::band_at(int64_t utc) const {
  const qsolog::FrequencyChange* change = run_journal_.at(utc);
  // The journal found at the start serves the times for which this run has no change of its own.
  if (!change) change = day_journal_.at(utc);
  return change ? band_name(change->hz) : nullptr;
}

std::vector<Logbook::Worked> Logbook::day() {
  std::vector<Worked> qsos;
  if (!finder_) return qsos;
  for (const qsolog::Qso& qso : finder_->closed()) qsos.push_back({qso, band_at(qso.utc)});
  for (qsolog::Qso& qso : finder_->open_qsos()) qsos.push_back({std::move(qso), band_at(qso.utc)});
  // count_text() relies on this order: of two QSOs with the same call, the later is the dupe.
  std::stable_sort(qsos.begin(), qsos.end(),
                   [](const Worked& a, const Worked& b) { return a.qso.utc < b.qso.utc; });
  return qsos;
}

// Worked before on the same band: a dupe; while either band is not known
// any repeat is.
static bool same_band(const char* a, const char* b) { return !a || !b || std::string(a) == b; }

const char* Logbook::band_now() const { return rig_ && rig_->reading() ? band_name(rig_->reading()->hz) : nullptr; }

void Logbook::find_dupe_calls() {
  // Built anew each time, because a change of band alters which calls are dupes even when no QSO
  // was added.
  dupe_calls_.clear();
  const char* band = band_now();
  auto take = [&](const std::vector<Worked>& qsos) {
    for (const Worked& w : qsos)
      if (same_band(w.band, band)) dupe_calls_.insert(w.qso.call);
  };
  take(earlier_);
  take(day());
}

Logbook::Match Logbook::match(const std::string& call) {
  const char* band = band_now();
  std::vector<Worked> all = earlier_;
  for (Worked& w : day()) all.push_back(std::move(w));
  Match found;
  for (const Worked& w : all) {
    if (w.qso.call != call) continue;
    // Earlier logs come first in `all`, and >= lets the later entry win when the times are equal.
    if (!found.latest || w.qso.utc >= found.latest->qso.utc) found.latest = w;
    if (same_band(w.band, band) && (!found.dupe || w.qso.utc >= found.dupe->qso.utc)) found.dupe = w;
  }
  return found;
}

std::string Logbook::verdict(const std::string& call) {
  const Match found = match(call);
  // A dupe is told even if a newer QSO exists on another band: worked 10:00 on 40m and 11:00 on
  // 20m, with the rig on 40m, gives "worked 10:00 on 40m (dupe)".
  const std::optional<Worked>& told = found.dupe ? found.dupe : found.latest;
  if (!told) return "new";
  // The offset in force at the QSO's time is added, so that utc_of() splits the sum into local
  // hours and minutes.
  const int64_t local = told->qso.utc + qsolog::Zone::host().offset_at(told->qso.utc) * 60;
  const qsolog::DateTime t = qsolog::utc_of(local);
  char text[64];
  std::snprintf(text, sizeof text, "worked %02d:%02d%s%s%s", t.hour, t.minute,
                told->band ? " on " : "", told->band ? told->band : "", found.dupe ? " (dupe)" : "");
  return text;
}

std::string Logbook::count_text() {
  const std::vector<Worked> qsos = day();
  const int64_t now = utc_now();
  int dupes = 0, last_ten = 0, last_hour = 0;
  for (size_t i = 0; i < qsos.size(); ++i) {
    const Worked& w = qsos[i];
    bool repeat = false;
    // Compared with the band of the QSO itself, not with the one the rig is on now.
    for (const Worked& e : earlier_) repeat = repeat || (e.qso.call == w.qso.call && same_band(e.band, w.band));
    // Only QSOs before this one: three with one call on one band count as two dupes.
    for (size_t j = 0; j < i; ++j)
      repeat = repeat || (qsos[j].qso.call == w.qso.call && same_band(qsos[j].band, w.band));
    dupes += repeat;
    // 599 seconds ago still counts, 600 does not.
    last_ten += now - w.qso.utc < kTenMinutes;
    last_hour += now - w.qso.utc < kHour;
  }
  return std::to_string(qsos.size()) + (qsos.size() == 1 ? " QSO " : " QSOs ") +
         std::to_string(dupes) + (dupes == 1 ? " dupe " : " dupes ") + std::to_string(last_ten) +
         "/10m " + std::to_string(last_hour) + "/60m";
}

int64_t Logbook::utc_now() const {
  return qsolog::Zone::host().to_utc(date_time(clock_->local_time())).value_or(0);
}

void Logbook::f1_written() {
  const uint8_t* entry = machine_->keyboard().block();
  // The text starts at offset 6 in a labelled entry and at 0 in another; it ends at a zero byte, a
  // space or the end of the entry.
  size_t at = entry[0] == pc98::kFunctionKeyLabelled ? 6 : 0;
  std::string call;
  for (; at < pc98::kFunctionKeyEntryBytes && entry[at] != 0 && entry[at] != ' '; ++at)
    call += static_cast<char>(entry[at] >= 'a' && entry[at] <= 'z' ? entry[at] - 'a' + 'A' : entry[at]);
  // The block may be written again with F1 unchanged. Text that is no call sign is remembered too,
  // so clearing F1 and setting the same call again brings a new notice.
  if (call == f1_) return;
  f1_ = call;
  if (!qsolog::is_call_sign(call)) return;
  read_log();  // what the log holds up to now
  post_notice(call + ": " + verdict(call));
}

}  // namespace host
