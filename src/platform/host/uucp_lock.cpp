/*
 * Guards a serial device with a lock file that holds a process id. take() writes its own id to a
 * temporary file and links that to the lock's name; when the name exists already, the id in it is
 * read and its process looked up, to choose between refusing and removing the file for another
 * try. release() reads the id again before it unlinks. Apart from this, flock_holder() searches
 * the kernel's lock table for a process to name in a message.
 */
#include "platform/host/uucp_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

constexpr int kTakeTries = 3;  // a stale lock removed, and a race lost, before giving up

// The process id in a lock file, 0 when it holds none.
long lock_owner(const std::string& path, bool* readable) {
  *readable = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Both this and a file without an id return 0; *readable tells them apart, since take() just
  // tries again after the first but removes the file after the second.
  if (fd < 0) return 0;
  // Zeroed and read one byte short, so strtol() finds a terminating NUL.
  char text[32] = {};
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n < 0) return 0;
  *readable = true;
  char* end = nullptr;
  const long pid = std::strtol(text, &end, 10);
  // "      1234" gives 1234 and "abc" gives 0. Zero and negative numbers are refused because
  // kill() takes them for process groups, and the upper bound keeps the cast to pid_t exact.
  return end != text && pid > 0 && pid <= INT_MAX ? pid : 0;
}

// A zombie has let go of every device it had open: its lock is stale too.
bool process_lives(long pid) {
  // Signal 0 only asks whether the process exists; EPERM means that it does, under another user.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  // Without a stat file to read, the answer from kill() stands.
  if (!stat) return true;
  char state = 0;
  // Skipped fields do not count, so 1 means the state was read: "1234 (cu) S" gives S.
  const bool read = std::fscanf(stat, "%*d (%*[^)]) %c", &state) == 1;
  std::fclose(stat);
  return !(read && state == 'Z');
}

}  // namespace

std::string flock_holder(const std::string& device) {
  struct stat st {};
  // The table names the inode of the device node, so st_dev and st_ino are compared, not the
  // device number st_rdev.
  if (::stat(device.c_str(), &st) != 0) return {};
  std::FILE* locks = std::fopen("/proc/locks", "r");
  if (!locks) return {};
  // "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF": the inode as
  // major:minor:number of the file system that holds it.
  char line[256];
  long holder = 0;
  while (holder == 0 && std::fgets(line, sizeof line, locks)) {
    char type[16];
    long pid;
    unsigned major_number, minor_number;
    unsigned long inode;
    // The device numbers are hexadecimal and the inode decimal. A waiting entry has "->" before
    // its type, so it does not match.
    if (std::sscanf(line, "%*d: %15s %*s %*s %ld %x:%x:%lu", type, &pid, &major_number, &minor_number, &inode) == 5 &&
        std::strcmp(type, "FLOCK") == 0 && major_number == major(st.st_dev) && minor_number == minor(st.st_dev) &&
        inode == st.st_ino && pid > 0)
      holder = pid;
  }
  std::fclose(locks);
  if (holder == 0) return {};
  std::string program;
  if (std::FILE* comm = std::fopen(("/proc/" + std::to_string(holder) + "/comm").c_str(), "r")) {
    char name[64] = {};
    if (std::fgets(name, sizeof name, comm)) program = name;
    std::fclose(comm);
  }
  while (!program.empty() && program.back() == '\n') program.pop_back();
  return "process " + std::to_string(holder) + (program.empty() ? "" : " (" + program + ")");
}

std::string UucpLock::default_directory() {
  // Making a file in a directory needs both write and search permission.
  for (const char* dir : {"/var/lock", "/run/lock"})
    if (::access(dir, W_OK | X_OK) == 0) return dir;
  return {};
}

std::string UucpLock::file_name(const std::string& device) {
  char* real = ::realpath(device.c_str(), nullptr);
  // A path that cannot be resolved is used as given.
  std::string name = real ? real : device;
  std::free(real);
  // Under /dev the subdirectories stay in the name; elsewhere only the last part does, so
  // /tmp/ttyV0 becomes LCK..ttyV0.
  if (name.rfind("/dev/", 0) == 0) name.erase(0, 5);
  else if (const size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  for (char& c : name)
    if (c == '/') c = '_';
  return "LCK.." + name;
}

bool UucpLock::take(const std::string& device, const std::string& directory_given,
                    std::string* error, std::string* note) {
  // One object holds at most one lock, so the earlier one goes first, even if the new one is then
  // refused.
  release();
  const std::string directory = directory_given.empty() ? default_directory() : directory_given;
  if (directory.empty()) {
    if (note) *note = "no UUCP lock for " + device + ": neither /var/lock nor /run/lock may be written";
    return true;
  }
  const std::string path = directory + "/" + file_name(device);
  // In the lock's own directory because link() cannot cross file systems; the process id keeps the
  // names of two processes apart.
  const std::string temporary = directory + "/LTMP." + std::to_string(::getpid());
  char text[16];
  // Ten characters and the newline make the 11 bytes written below; process 1234 gets six spaces
  // in front.
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = "cannot make the lock file " + path + ": " + std::strerror(errno);
    return false;
  }
  const bool written = ::write(fd, text, 11) == 11;
  ::close(fd);
  if (!written) {
    *error = "cannot write the lock file " + path + ": " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  for (int attempt = 0; attempt < kTakeTries; ++attempt) {
    // link() fails with EEXIST instead of replacing a file, so of two processes racing for the
    // name one wins, and the file is complete as soon as it appears.
    if (::link(temporary.c_str(), path.c_str()) == 0) {
      ::unlink(temporary.c_str());
      // Set on success only, so after a failed take() release() has nothing to remove.
      path_ = path;
      return true;
    }
    if (errno != EEXIST) {
      *error = "cannot make the lock file " + path + ": " + std::strerror(errno);
      break;
    }
    bool readable = false;
    const long owner = lock_owner(path, &readable);
    if (!readable) continue;  // removed meanwhile: try again
    if (owner != 0 && process_lives(owner)) {
      *error = device + " is busy (locked by process " + std::to_string(owner) + " in " + path + ")";
      break;
    }
    ::unlink(path.c_str());  // stale: its process is gone
    *error = "cannot take over the stale lock file " + path;
  }
  ::unlink(temporary.c_str());
  return false;
}

void UucpLock::release() {
  if (path_.empty()) return;
  bool readable = false;
  if (lock_owner(path_, &readable) == ::getpid()) ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace host
