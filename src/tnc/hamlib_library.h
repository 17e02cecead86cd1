// Hamlib, loaded the first time a rig is asked for.  Once mapped, the
// library and those behind it (INDI, libnova, libusb, udev) take over 4 MB
// of a process's memory, which a run without CAT PTT should not carry; so
// the programs are not linked with it, and only its header is compiled in.
#pragma once
#include <hamlib/rig.h>

#include <string>

namespace tnc {

struct HamlibLibrary {
  decltype(&rig_set_debug) set_debug;
  decltype(&rig_init) init;
  decltype(&rig_token_lookup) token_lookup;
  decltype(&rig_set_conf) set_conf;
  decltype(&rig_open) open;
  decltype(&rig_set_ptt) set_ptt;
  decltype(&rig_get_freq) get_freq;
  decltype(&rig_get_mode) get_mode;
  decltype(&rig_strrmode) mode_name;
  decltype(&rig_set_cache_timeout_ms) set_cache_timeout;
  decltype(&rig_close) close;
  decltype(&rig_cleanup) cleanup;
  decltype(&rigerror2) error_text;
};

// The library's functions, loaded on the first call; null when it cannot
// be loaded, with *error saying why.
const HamlibLibrary* hamlib_library(std::string* error);
// The functions if they have been loaded, else null; safe in a signal handler.
const HamlibLibrary* hamlib_library_loaded();

}  // namespace tnc
