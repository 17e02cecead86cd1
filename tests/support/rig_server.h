// Hamlib's rig server with its dummy rig, keyed by CAT, on a port of
// 127.0.0.1 it chose itself: a real CAT peer for the tests, asked over its socket whether
// the transmitter is keyed.
#pragma once
#include <sys/types.h>

#include <string>

namespace test_support {

class RigServer {
 public:
  RigServer();   // starts rigctld and waits until it listens
  ~RigServer();  // stops it
  RigServer(const RigServer&) = delete;
  RigServer& operator=(const RigServer&) = delete;

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Whether the rig transmits: "1", "0", or empty if it cannot be asked.
  std::string ptt() const { return ask("t"); }
  // A rigctl command ("F 7040000", "M RTTY 0"); the first line of the answer.
  std::string ask(const std::string& command) const;
  // The rig going away, and a new rigctld on the same port (its dummy rig
  // as it starts: 145 MHz FM).
  void stop();
  void restart();

 private:
  void start(const std::string& port);
  std::string ask_once(const std::string& command) const;

  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace test_support
