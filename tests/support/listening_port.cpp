/*
 * Finds the TCP port a process listens on by matching socket inodes. The descriptor links under
 * /proc give the inodes the process holds, those the caller holds too are taken away, and the
 * kernel's TCP tables are searched for a listening socket among the rest. This is repeated until a
 * port turns up, the process ends or the time is over.
 */
#include "support/listening_port.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "support/poll_until.h"

namespace test_support {

namespace {

// The inodes of the sockets `pid` holds open.
std::set<unsigned long> socket_inodes(pid_t pid) {
  std::set<unsigned long> inodes;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(dir.c_str());
  if (!d) return inodes;
  while (const dirent* entry = readdir(d)) {
    char target[64];
    const std::string link = dir + "/" + entry->d_name;
    // readlink() adds no terminator, so one byte is kept back for it.
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    unsigned long inode = 0;
    if (std::sscanf(target, "socket:[%lu]", &inode) == 1) inodes.insert(inode);
  }
  closedir(d);
  return inodes;
}

// A listening port in /proc/net/tcp or tcp6 whose socket is one of `inodes`.
int listening_among(const std::set<unsigned long>& inodes) {
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
      unsigned long inode = 0;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      if (state != "0A" || !inodes.count(inode)) continue;  // 0A: LISTEN
      // The port follows the colon in hexadecimal: a column ending in :1F90 gives 8080.
      return static_cast<int>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16));
    }
  }
  return 0;
}

bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The process name stands in parentheses and may hold some itself, so the last one counts; the
  // state letter is two places on. A child that ended but was not reaped still has this file, with
  // state Z.
  const size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z';
}

}  // namespace

int listening_port(pid_t pid) {
  int port = 0;
  poll_until(60, [&] {
    // Not yet exec'd, the child still holds what the test holds.
    std::set<unsigned long> own = socket_inodes(pid);
    for (unsigned long inode : socket_inodes(getpid())) own.erase(inode);
    port = listening_among(own);
    return port != 0 || !running(pid);
  });
  return port;
}

}  // namespace test_support
