// The host's one event loop: every descriptor and every deadline the host
// waits on, in one ppoll() on the clock.
//
// Principles of operation:
// - A source registers what it waits on, asked afresh at every wait (a line
//   that reconnects gets a new descriptor, the terminal changes its input
//   when it takes over the screen):
//     fd        the descriptor to watch for reading; -1 (or no function):
//               none at the moment
//     writing   while true, the descriptor is watched for room to write
//               too (output that found it full); may be empty
//     deadline  the host time at which the source wants to be called even
//               if its descriptor stays quiet; kNever (or no function): none
//     prepare   called before the host sleeps (a display draws here what
//               changed, so nothing is shown a sleep late); may be empty
//     ready     called after the wait when its descriptor is ready, its
//               deadline has come, a signal cut the wait short, or -- while
//               it has no descriptor -- after every wait, since a source
//               that cannot be watched has to be asked
//   Sources are prepared and called in the order they were added.
// - run_until(until) is one wait: prepare, sleep until `until`, the
//   earliest deadline or a ready descriptor, then call the sources.  It
//   never loops; the caller decides whether to wait again.
// - The clock does the sleeping.  A virtual clock jumps to the wake time
//   and ignores descriptors; a wait on it with nothing ahead is an error
//   (std::logic_error), as nothing could ever end it.
// - A callback may throw (a signal that ends the program does); the
//   reactor keeps no state across a wait, so it stays usable.
//
// To add a source (a sound card, say), from the code that owns the machine:
//     machine.reactor().add({.fd = [&] { return card.fd(); },
//                            .deadline = [&](int64_t now) { return card.next_event(now); },
//                            .ready = [&](int64_t now) { card.pump(now); }});
// and keep the returned id to remove() it before the source goes away.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/host/clock.h"

namespace host {

class Reactor {
 public:
  struct Source {
    std::function<int()> fd = {};
    std::function<bool()> writing = {};
    std::function<int64_t(int64_t now)> deadline = {};
    std::function<void(int64_t now)> prepare = {};
    std::function<void(int64_t now)> ready = {};
  };

  static constexpr size_t kMaxSources = 16;

  explicit Reactor(Clock& clock) : clock_(clock) {}

  // Returns the source's id, for remove().  At most kMaxSources.
  int add(Source source);
  void remove(int id);

  // One wait, as above; returns the host time it woke at.
  int64_t run_until(int64_t until);
  // The earliest deadline of any source, kNever when none has one.
  int64_t next_deadline(int64_t now) const;

 private:
  struct Entry {
    int id;
    Source source;
  };

  Clock& clock_;
  std::vector<Entry> entries_;
  int next_id_ = 1;
};

}  // namespace host
