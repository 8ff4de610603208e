#include "norwik/os/harden.h"

#include <sys/resource.h>

#include <cstdlib>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace norwik {

void HardenProcess() {
  const rlimit none{0, 0};
  (void)::setrlimit(RLIMIT_CORE, &none);
#if defined(__linux__)
  // Also keeps ptrace and /proc/PID/mem of the same user out.
  (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
  // libcurl (through OpenSSL) would append every TLS session's keys to it.
  ::unsetenv("SSLKEYLOGFILE");
}

}  // namespace norwik
