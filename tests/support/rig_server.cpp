/*
 * Runs rigctld as a child process and asks it things over TCP. start() lets the server choose a
 * port when given 0 and learns it from listening_port(), which waits for the server to listen;
 * restart() passes that number back so that clients find it in the same place. A question uses a
 * connection of its own and takes the first line of the answer.
 */
#include "support/rig_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/listening_port.h"

namespace test_support {

RigServer::RigServer() { start("0"); }

RigServer::~RigServer() { stop(); }

void RigServer::start(const std::string& port) {
  pid_ = fork();
  if (pid_ == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    execlp("rigctld", "rigctld", "-m", "1", "-P", "RIG", "-T", "127.0.0.1", "-t", port.c_str(), nullptr);
    // Reached only when execlp() fails; _exit() skips the exit handlers and stdio buffers copied
    // from the test.
    _exit(127);
  }
  port_ = listening_port(pid_);
}

void RigServer::stop() {
  // Lets stop() be called twice, and keeps kill() from being given -1, which means every process
  // it may signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void RigServer::restart() {
  const int port = port_;
  stop();
  start(std::to_string(port));
}

std::string RigServer::ask(const std::string& command) const {
  // rigctld now and then closes a fresh connection unanswered: asked again.
  std::string answer;
  for (int attempt = 0; attempt < 5 && answer.empty(); ++attempt) {
    if (attempt) usleep(50'000);
    answer = ask_once(command);
  }
  return answer;
}

std::string RigServer::ask_once(const std::string& command) const {
  if (port_ == 0) return {};
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port_));
  std::string answer;
  const std::string line = command + "\n";
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
    pollfd p{fd, POLLIN, 0};
    char buffer[64];
    while (answer.find('\n') == std::string::npos && poll(&p, 1, 30000) > 0) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      answer.append(buffer, static_cast<size_t>(n));
    }
  }
  close(fd);
  return answer.substr(0, answer.find('\n'));
}

}  // namespace test_support
