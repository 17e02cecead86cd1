/*
 * Loads Hamlib with dlopen at most once per process, looks its functions up by name into one
 * static table, and publishes a pointer to that table. Both accessors return this pointer, which
 * stays null until the whole table has been filled. A failed load is not tried again: its text is
 * kept, and later calls to hamlib_library() report it anew.
 */
#include "tnc/hamlib_library.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace tnc {
namespace {

std::atomic<const HamlibLibrary*> g_loaded{nullptr};

template <typename Function>
void bind(void* handle, const char* name, Function* function, std::string* missing) {
  *function = reinterpret_cast<Function>(dlsym(handle, name));
  // Only the first name not found is kept, so the error names one symbol.
  if (*function == nullptr && missing->empty()) *missing = name;
}

}  // namespace

const HamlibLibrary* hamlib_library(std::string* error) {
  static std::once_flag once;
  static HamlibLibrary library;
  static std::string failure;
  std::call_once(once, [] {
    // The soname of the Hamlib whose header this is compiled against.
    void* handle = dlopen(TEKBEN_HAMLIB_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      failure = std::string("cannot load Hamlib: ") + dlerror();
      return;
    }
    std::string missing;
    bind(handle, "rig_set_debug", &library.set_debug, &missing);
    bind(handle, "rig_init", &library.init, &missing);
    bind(handle, "rig_token_lookup", &library.token_lookup, &missing);
    bind(handle, "rig_set_conf", &library.set_conf, &missing);
    bind(handle, "rig_open", &library.open, &missing);
    bind(handle, "rig_set_ptt", &library.set_ptt, &missing);
    bind(handle, "rig_get_freq", &library.get_freq, &missing);
    bind(handle, "rig_get_mode", &library.get_mode, &missing);
    bind(handle, "rig_strrmode", &library.mode_name, &missing);
    bind(handle, "rig_set_cache_timeout_ms", &library.set_cache_timeout, &missing);
    bind(handle, "rig_close", &library.close, &missing);
    bind(handle, "rig_cleanup", &library.cleanup, &missing);
    bind(handle, "rigerror2", &library.error_text, &missing);
    if (!missing.empty()) {
      failure = "cannot load Hamlib: " TEKBEN_HAMLIB_SONAME " has no " + missing;
      return;
    }
    // Published last, so that a reader outside call_once, such as a signal handler, gets either
    // null or a complete table.
    g_loaded = &library;
  });
  if (g_loaded == nullptr && error) *error = failure;
  return g_loaded;
}

const HamlibLibrary* hamlib_library_loaded() { return g_loaded.load(); }

}  // namespace tnc
