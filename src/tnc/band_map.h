// The band map of a sound card: every signal its decoders copy, by the
// decoder (channel) that copies it, with its mark, its quality and the last
// call sign heard in it and when.
//
// A call is taken from the text as it comes, word by word: the word after
// DE, after CQ (CQ CQ DE ... names the station after DE), or before a
// report (599, 5NN), when it looks like a call sign.  A channel whose
// signal has gone is dropped.  Entries are kept in the order of their mark.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/tuning.h"

namespace tnc {

class BandMap {
 public:
  struct Entry {
    int channel = 0;
    double mark_hz = 0, quality = 0;
    std::string call;         // empty until one is heard
    int64_t call_at = 0;      // when it was heard
  };

  // Channel `channel` copies `text` (upper case as the decoder gives it)
  // at `mark_hz` with `quality` at `now`.
  void heard(int channel, double mark_hz, double quality, std::string_view text, int64_t now);
  // The channel's signal has gone.
  void gone(int channel);

  const std::vector<Entry>& entries() const { return entries_; }
  // The entry whose mark is the next above (direction +1) or below (-1)
  // `hz`, round the band; null on an empty map.
  const Entry* next(double hz, int direction) const;
  // The signals as the tuning rows show them.
  void fill(host::TuningView* view) const;

 private:
  struct Channel {
    int channel;
    std::string word;  // the word being received
    std::string last;  // the word before it
  };
  Entry* find(int channel);
  void take_word(Channel& c, Entry& e, int64_t now);

  std::vector<Entry> entries_;
  std::vector<Channel> channels_;
};

}  // namespace tnc
