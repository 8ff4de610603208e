// norwik/child_linux.cc: a child's end as a pidfd (Linux 5.3 and later).
#include <sys/syscall.h>
#include <unistd.h>

#include "norwik/os/child.h"

namespace norwik {

Fd OpenExitDescriptor(pid_t pid) {
#if defined(SYS_pidfd_open)
  // O_CLOEXEC is implied. An older kernel or a sandbox refuses: the caller
  // falls back to SIGCHLD.
  return Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
  (void)pid;
  return Fd();
#endif
}

}  // namespace norwik
