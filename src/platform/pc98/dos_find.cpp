// The DOS kernel: find first/next, file times, free space, date and time.
#include "platform/pc98/dos_kernel.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/pc98/dos_names.h"

namespace pc98 {
namespace {

uint32_t saturate32(uint64_t value) { return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value); }

}  // namespace

// ---- find first / next ------------------------------------------------------

// Normal files only: no directories, no hidden files (a name starting with
// '.', which has no 8.3 form either), nothing but regular files.  Host names that have no 8.3 form are not
// found, since the program lists and opens 8.3 names.  Files come in name
// order; the next one is the first name after the last one given, so a
// change to the directory between calls neither repeats nor skips a name.
int DosKernel::find_in_directory(DosFindData* data) {
  if (std::strlen(data->pattern) != 11) {
    last_error_ = kDosNoMoreFiles;
    last_errno_ = 0;
    return kDosNoMoreFiles;
  }
  DIR* d = opendir(directory().c_str());
  if (!d) {
    fail(kDosPathNotFound, errno);
    return kDosPathNotFound;
  }
  char best[13] = "";
  struct stat best_stat {};
  while (const dirent* e = readdir(d)) {
    char name[13];
    if (e->d_name[0] == '.' || !dos_name(e->d_name, name)) continue;
    if (!dos_template_matches(data->pattern, name)) continue;
    if (data->name[0] && std::strcmp(name, data->name) <= 0) continue;
    if (best[0] && std::strcmp(name, best) >= 0) continue;
    struct stat st;
    if (::fstatat(dirfd(d), e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    std::memcpy(best, name, sizeof best);
    best_stat = st;
  }
  closedir(d);
  if (!best[0]) {
    data->pattern[0] = '\0';  // the search is over
    last_error_ = kDosNoMoreFiles;
    last_errno_ = 0;
    return kDosNoMoreFiles;
  }
  std::memcpy(data->name, best, sizeof data->name);
  dos_host_time_words(best_stat.st_mtime, &data->date, &data->time);
  data->size = saturate32(static_cast<uint64_t>(best_stat.st_size));
  ++data->position;
  return 0;
}

int DosKernel::find_first(const char* pattern, uint8_t /*attribute: only normal files are ever found*/,
                          DosFindData* data) {
  *data = DosFindData{};
  if (!pattern || std::strchr(pattern, '/')) {
    fail(kDosPathNotFound);
    return kDosPathNotFound;
  }
  dos_search_template(pattern, data->pattern);
  return find_in_directory(data);
}

int DosKernel::find_next(DosFindData* data) {
  data->name[sizeof data->name - 1] = '\0';
  data->pattern[sizeof data->pattern - 1] = '\0';
  return find_in_directory(data);
}

// ---- times, free space ------------------------------------------------------

host::LocalTime DosKernel::now() {
  if (hooks_.local_time) return hooks_.local_time();
  return host::RealClock().local_time();
}

int DosKernel::get_file_time(int handle, uint16_t* date, uint16_t* time) {
  OpenFile* f = entry(handle);
  if (!f) {
    fail(kDosInvalidHandle);
    return kDosInvalidHandle;
  }
  if (f->device != Device::kFile) {
    const host::LocalTime t = now();  // a device carries the time it is asked at
    dos_time_words(t.year, t.month, t.day, t.hour, t.minute, t.second, date, time);
    return 0;
  }
  struct stat st;
  if (::fstat(f->fd, &st) != 0) {
    fail(kDosAccessDenied, errno);
    return kDosAccessDenied;
  }
  dos_host_time_words(st.st_mtime, date, time);
  return 0;
}

int DosKernel::disk_free(int drive, DosDiskFree* result) {
  if (drive != 0) return fail(kDosInvalidDrive);
  if (config_.disk_free) {
    *result = *config_.disk_free;
    return 0;
  }
  struct statvfs vfs;
  if (::statvfs(directory().c_str(), &vfs) != 0) return fail(kDosInvalidDrive, errno);
  const uint64_t frsize = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  const uint64_t spc = std::clamp<uint64_t>(frsize / 512, 1, UINT16_MAX);
  const uint64_t cluster = spc * 512;
  result->bytes_per_sector = 512;
  result->sectors_per_cluster = static_cast<uint16_t>(spc);
  // Cluster counts from bytes, so that a fragment size that is not a whole
  // number of clusters still counts right; more than 2^32 clusters saturate.
  const auto clusters = [&](uint64_t blocks) {
    const unsigned __int128 bytes = static_cast<unsigned __int128>(blocks) * frsize;
    const unsigned __int128 n = bytes / cluster;
    return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
  };
  result->available_clusters = clusters(vfs.f_bavail);
  result->total_clusters = clusters(vfs.f_blocks);
  return 0;
}

DosDate DosKernel::get_date() {
  const host::LocalTime t = now();
  return DosDate{static_cast<uint16_t>(t.year), static_cast<uint8_t>(t.month), static_cast<uint8_t>(t.day),
                 static_cast<uint8_t>(t.weekday)};
}

DosTime DosKernel::get_time() {
  const host::LocalTime t = now();
  return DosTime{static_cast<uint8_t>(t.hour), static_cast<uint8_t>(t.minute), static_cast<uint8_t>(t.second),
                 static_cast<uint8_t>(t.hundredths)};
}

}  // namespace pc98
