#include "norwik/os/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace norwik {
namespace {

// The pipe's writing end, for the handler.
volatile sig_atomic_t stopWriter = -1;

extern "C" void onStopSignal(int) {
  const int saved = errno;
  const char byte = 's';
  if (stopWriter >= 0) (void)!::write(stopWriter, &byte, 1);
  errno = saved;
}

bool setFlags(int fd) {
  const int fl = ::fcntl(fd, F_GETFL);
  return fl >= 0 && ::fcntl(fd, F_SETFL, fl | O_NONBLOCK) == 0 &&
         ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

}  // namespace

Result<Fd> OpenStopSignals() {
  int ends[2];
  if (::pipe(ends) != 0) return {Fd(), SystemError("pipe")};
  Fd reader(ends[0]);
  Fd writer(ends[1]);
  if (!setFlags(reader.Get()) || !setFlags(writer.Get())) return {Fd(), SystemError("fcntl")};
  stopWriter = writer.Release();  // the handler's for the rest of the process
  struct sigaction act {};
  act.sa_handler = onStopSignal;
  sigemptyset(&act.sa_mask);
  act.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT}) {
    if (::sigaction(sig, &act, nullptr) != 0) return {Fd(), SystemError("sigaction")};
  }
  return {std::move(reader), Error()};
}

}  // namespace norwik
