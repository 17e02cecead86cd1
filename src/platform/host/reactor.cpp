/*
 * Runs one wait over a list of callback bundles. run_until() prepares the sources, collects their
 * descriptors and deadlines, sleeps on the clock, then calls those that are due. The sources are
 * noted by id before the sleep, because callbacks may change the list while it is being worked
 * through.
 */
#include "platform/host/reactor.h"

#include <algorithm>
#include <stdexcept>

namespace host {
namespace {

int descriptor_of(const Reactor::Source& source) { return source.fd ? source.fd() : -1; }

int64_t deadline_of(const Reactor::Source& source, int64_t now) {
  return source.deadline ? source.deadline(now) : kNever;
}

}  // namespace

int Reactor::add(Source source) {
  if (entries_.size() == kMaxSources) throw std::length_error("too many event sources");
  // Ids are not reused after remove(), so an old one cannot match a newer source.
  const int id = next_id_++;
  entries_.push_back({id, std::move(source)});
  return id;
}

void Reactor::remove(int id) {
  std::erase_if(entries_, [id](const Entry& entry) { return entry.id == id; });
}

int64_t Reactor::next_deadline(int64_t now) const {
  int64_t next = kNever;
  for (const Entry& entry : entries_) next = std::min(next, deadline_of(entry.source, now));
  return next;
}

int64_t Reactor::run_until(int64_t until) {
  int64_t now = clock_.now();
  // Runs before deadlines and descriptors are asked for, so whatever a source changes here counts
  // for this wait.
  for (const Entry& entry : entries_)
    if (entry.source.prepare) entry.source.prepare(now);
  const int64_t wake = std::min(until, next_deadline(now));
  // Fixed arrays: a wait allocates nothing.
  pollfd fds[kMaxSources];
  int ids[kMaxSources];
  int slot[kMaxSources];  // the source's entry in fds, -1: none
  int count = 0;
  const int sources = static_cast<int>(entries_.size());
  for (int i = 0; i < sources; ++i) {
    ids[i] = entries_[i].id;
    const Source& source = entries_[i].source;
    const int fd = descriptor_of(source);
    // Descriptors 5, none, 7 give slots 0, -1, 1: fds has no gaps, so its indexes differ from the
    // source's.
    slot[i] = fd < 0 ? -1 : count;
    const short events = POLLIN | (source.writing && source.writing() ? POLLOUT : 0);
    if (fd >= 0) fds[count++] = pollfd{fd, events, 0};
  }
  // Sleeping to kNever with no descriptor could not end on a virtual clock.
  if (wake == kNever && count == 0 && clock_.is_virtual())
    throw std::logic_error("the machine waits for an event that can never come");
  clock_.wait_until(wake, fds, count);
  now = clock_.now();

  bool any = false;
  for (int k = 0; k < count; ++k) any = any || fds[k].revents != 0;
  // Woken early with nothing ready: a signal cut the wait short.
  const bool interrupted = !clock_.is_virtual() && !any && now < wake;
  // A callback may remove sources (or throw): find each by its id.
  for (int i = 0; i < sources; ++i) {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& entry) { return entry.id == ids[i]; });
    if (it == entries_.end()) continue;
    const Source& source = it->source;
    // Any revents bit counts, so a hangup or error also reaches the source, though only reading or
    // writing was asked for.
    const bool ready = slot[i] >= 0 && fds[slot[i]].revents != 0;
    // The deadline is asked again with the time after the wait, since an earlier callback may have
    // moved it.
    const bool due = ready || interrupted || slot[i] < 0 ||
                     deadline_of(source, now) <= now;
    if (due && source.ready) source.ready(now);
  }
  return now;
}

}  // namespace host
