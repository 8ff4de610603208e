// norwik/testing/proc_status.h
//
// One field of /proc/PID/status, in the unit the kernel gives it (kB for the
// memory fields), for tests and the benchmark that watch a process's memory
// and threads. Linux only, as are the tests that read it.
#ifndef NORWIK_NORWIK_TESTING_PROC_STATUS_H_
#define NORWIK_NORWIK_TESTING_PROC_STATUS_H_

#include <sys/types.h>

#include <string>

namespace norwik::testing {

// The number after `field` ("VmHWM", "VmRSS", "Threads") in the status of
// `pid` (0: this process), or -1 when there is none.
long ProcStatusField(pid_t pid, const std::string& field);

}  // namespace norwik::testing

#endif  // NORWIK_NORWIK_TESTING_PROC_STATUS_H_
