// norwik/os/harden.h
//
// What the process does to itself at start so that the API token, which it
// holds in memory for its whole life, stays there: no core dump, no
// debugger or other process of the same user reading its memory (Linux), and
// no TLS session secrets written out by libcurl.
#ifndef NORWIK_NORWIK_OS_HARDEN_H_
#define NORWIK_NORWIK_OS_HARDEN_H_

namespace norwik {

// Sets the core-file limit to 0 (soft and hard), makes the process
// non-dumpable where the system can (Linux: PR_SET_DUMPABLE), and removes
// SSLKEYLOGFILE from the environment before libcurl reads it. Call before the
// configuration is read. A step the system refuses is skipped: none of them
// is needed for norwik to work.
void HardenProcess();

}  // namespace norwik

#endif  // NORWIK_NORWIK_OS_HARDEN_H_
