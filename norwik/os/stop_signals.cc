#include "norwik/os/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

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

// Makes `fd` non-blocking and closed on exec, and moves it above the
// standard streams: a process started with them closed gets the pipe's ends
// as 0 to 2, where the banner or a log line would write into it (a stop
// out of nothing) or read it.
bool setFlags(Fd& fd) {
  if (fd.Get() <= STDERR_FILENO) {
    Fd moved(::fcntl(fd.Get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (!moved.Valid()) return false;
    fd = std::move(moved);
  }
  const int fl = ::fcntl(fd.Get(), F_GETFL);
  return fl >= 0 && ::fcntl(fd.Get(), F_SETFL, fl | O_NONBLOCK) == 0 &&
         ::fcntl(fd.Get(), F_SETFD, FD_CLOEXEC) == 0;
}

}  // namespace

Result<Fd> OpenStopSignals() {
  int ends[2];
  if (::pipe(ends) != 0) return {Fd(), SystemError("pipe")};
  Fd reader(ends[0]);
  Fd writer(ends[1]);
  if (!setFlags(reader) || !setFlags(writer)) return {Fd(), SystemError("fcntl")};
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

bool StopAsked(const Fd& stop) {
  if (!stop.Valid()) return false;
  pollfd p{stop.Get(), POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

}  // namespace norwik
