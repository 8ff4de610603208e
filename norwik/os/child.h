// norwik/os/child.h
//
// Child processes that the loop waits for without blocking: a program is
// started with a clean slate (its own process group, default signal
// dispositions and mask, /dev/null on 0 to 2, nothing else open, the
// environment given), and its end is awaited on a descriptor: a pidfd where
// the kernel has one (child_linux.cc), else a self-pipe written by a SIGCHLD
// handler. Runs on the loop's thread.
#ifndef NORWIK_NORWIK_OS_CHILD_H_
#define NORWIK_NORWIK_OS_CHILD_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "norwik/base/error.h"
#include "norwik/base/fd.h"
#include "norwik/base/task.h"
#include "norwik/os/loop.h"

namespace norwik {

struct Child {
  pid_t Pid = -1;
  Fd Exit;  // readable once the child has ended; invalid: use the SIGCHLD pipe
};

// Starts `program` (an absolute path) with no arguments but its name
// (`name`, else `program` itself) and the environment `env`
// ("NAME=value"). The error says why it could not be started (exec's errno
// included).
Result<Child> SpawnChild(const std::string& program, const std::vector<std::string>& env,
                         const std::string& name = "");

// How a wait for a child came out.
struct ChildEnd {
  enum How {
    kExited,    // it ended: `Status` is its wait status
    kGone,      // it ended, but its status was not ours to read (SIGCHLD
                // ignored when it ended, or reaped by someone else)
    kDeadline,  // still running at the deadline, and still to be reaped
  };
  How What = kDeadline;
  int Status = 0;
};

// Resumes once the child has ended, or at `deadline`.
Task<ChildEnd> WaitChild(EventLoop& loop, const Child& child,
                         EventLoop::Clock::time_point deadline);

// For a process that is PID 1 (of a container or a PID namespace), where
// orphans come to be reaped: reaps every child that ends, for ever. The
// status of a child that SpawnChild started is kept for its WaitChild.
// Spawn it once, on the loop; it ends at the first SIGCHLD after `*stop`
// is set (tests stop it so).
Task<void> ReapChildren(EventLoop& loop, const bool* stop = nullptr);

// A descriptor that becomes readable when `pid` ends; invalid where the
// kernel offers none (platform).
Fd OpenExitDescriptor(pid_t pid);

}  // namespace norwik

#endif  // NORWIK_NORWIK_OS_CHILD_H_
