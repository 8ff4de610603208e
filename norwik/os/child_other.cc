// norwik/child_other.cc: systems without a pidfd wait for SIGCHLD instead.
#include "norwik/os/child.h"

namespace norwik {

Fd OpenExitDescriptor(pid_t) { return Fd(); }

}  // namespace norwik
