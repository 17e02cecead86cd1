// The TCP port a server child of the test listens on, read from the kernel's
// own tables: the server binds port 0 itself, so no other process can hold
// or take the port it serves, and the port found is the child's own socket.
#pragma once
#include <sys/types.h>

namespace test_support {

// The port `pid` listens on once it does; 0 if it ends first or has not
// listened within a generous minute.
int listening_port(pid_t pid);

}  // namespace test_support
