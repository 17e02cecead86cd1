// Muting a stream: its handle is duplicated to keep the device open, the
// stream is reopened on NUL (which takes the handle just closed, the lowest
// free one), and unmuting forces the duplicate back onto that handle.
#include "screen/mute.h"

#include "platform/dos.h"

namespace {

constexpr uint64_t kLowDiskBytes = 100000;

struct MutedStream {
  int handle;     // the stream's handle when it was muted
  int duplicate;  // keeps the device open meanwhile
};

MutedStream ConsoleMute = {kStdoutHandle, -1};
MutedStream PrinterMute = {kStdprnHandle, -1};

void mute(FILE* stream, const char* mode, MutedStream* state) {
  std::fflush(stream);
  state->handle = dos_fileno(stream);
  state->duplicate = dos_dup(state->handle);
  dos_freopen("NUL", mode, stream);
}

void unmute(FILE* stream, MutedStream* state) {
  std::fflush(stream);  // what was written while muted goes to NUL, not the device
  dos_force_dup(state->duplicate, state->handle);
}

}  // namespace

int16_t console_mute(int16_t on) {
  if (on == 1) {
    mute(dos_stdout, "wb", &ConsoleMute);
  } else {
    unmute(dos_stdout, &ConsoleMute);
    dos_close(ConsoleMute.duplicate);
    ConsoleMute.duplicate = -1;
  }
  return 0;
}

int16_t printer_mute(int16_t on) {
  if (on == 1) {
    mute(dos_stdprn, "wb", &PrinterMute);
  } else {
    unmute(dos_stdprn, &PrinterMute);  // the duplicate stays open to the end of the run
  }
  return 0;
}

int16_t disk_space_low() {
  DosDiskFree free = {};
  dos_disk_free(0, &free);
  // In 64 bits: a disk with more than 4 GiB free must not wrap round to a
  // small number.
  const uint64_t bytes = static_cast<uint64_t>(free.sectors_per_cluster) *
                         free.bytes_per_sector * free.available_clusters;
  return bytes < kLowDiskBytes ? 1 : 0;
}

void mute_reset() {
  ConsoleMute = {kStdoutHandle, -1};
  PrinterMute = {kStdprnHandle, -1};
}
