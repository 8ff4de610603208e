// norwik/testing/proc_status.h
//
// What /proc tells of a process, for tests and the benchmark that watch
// one: a field of its status (its memory, its threads), its children, and
// the command that runs norwik as PID 1 of a PID namespace. Linux only, as
// are the tests that read it.
#ifndef NORWIK_NORWIK_TESTING_PROC_STATUS_H_
#define NORWIK_NORWIK_TESTING_PROC_STATUS_H_

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "norwik/testing/subprocess.h"

namespace norwik::testing {

// The number after `field` ("VmHWM", "VmRSS", "Threads") in the status of
// `pid` (0: this process), or -1 when there is none.
long ProcStatusField(pid_t pid, const std::string& field);

// The processes whose parent is `pid`, with their state letters ('Z' for a
// zombie), in the kernel's order.
std::vector<std::pair<pid_t, char>> ChildrenOf(pid_t pid);

// The argv of unshare(1) that runs `norwik` as PID 1 of a new PID
// namespace, killed with unshare; run it as /usr/bin/unshare (needs root).
std::vector<std::string> AsPidOne(const Command& norwik);

}  // namespace norwik::testing

#endif  // NORWIK_NORWIK_TESTING_PROC_STATUS_H_
