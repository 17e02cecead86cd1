// What a forked child wrote to its pty until it went, and how it ended:
// the parent reads the master until the slave's last holder is gone, then
// reaps the child.
#pragma once
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace test_support {

inline std::string pty_output(int master, pid_t child, int* status) {
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  close(master);
  *status = waitpid(child, status, 0) == child ? *status : -1;
  return out;
}

}  // namespace test_support
