// norwik/child.h
//
// Child processes that the loop waits for without blocking: a program is
// started with a clean slate (its own process group, default signal
// dispositions and mask, /dev/null on 0 to 2, nothing else open, the
// environment given), and its end is awaited on a descriptor: a pidfd where
// the kernel has one (child_linux.cc), else a self-pipe written by a SIGCHLD
// handler.
#ifndef NORWIK_NORWIK_CHILD_H_
#define NORWIK_NORWIK_CHILD_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "norwik/error.h"
#include "norwik/fd.h"
#include "norwik/loop.h"
#include "norwik/task.h"

namespace norwik {

struct Child {
  pid_t Pid = -1;
  Fd Exit;  // readable once the child has ended; invalid: use the SIGCHLD pipe
};

// Starts `program` (an absolute path) with no arguments but its name and
// the environment `env` ("NAME=value"). The error says why it could not be
// started (exec's errno included).
Result<Child> SpawnChild(const std::string& program, const std::vector<std::string>& env);

// Resumes with the child's wait status once it has ended, or with nothing at
// `deadline` (the child is then still running, and still to be reaped).
Task<std::optional<int>> WaitChild(EventLoop& loop, const Child& child,
                                   EventLoop::Clock::time_point deadline);

// A descriptor that becomes readable when `pid` ends; invalid where the
// kernel offers none (platform).
Fd OpenExitDescriptor(pid_t pid);

}  // namespace norwik

#endif  // NORWIK_NORWIK_CHILD_H_
