#include "norwik/os/child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>

namespace norwik {
namespace {

// The SIGCHLD self-pipe, for systems without a pidfd: made once, its write
// end written (non-blocking) by the handler.
int sigchldPipe[2] = {-1, -1};

void onSigchld(int) {
  const int saved = errno;
  const char byte = 0;
  (void)!::write(sigchldPipe[1], &byte, 1);
  errno = saved;
}

// The children SpawnChild started that no WaitChild has seen end yet, and
// the statuses ReapChildren took for them.
std::map<pid_t, std::optional<int>>& startedChildren() {
  static std::map<pid_t, std::optional<int>> started;
  return started;
}
// Whether ReapChildren reads the SIGCHLD pipe: WaitChild then looks in on
// its own, not on the pipe, which has one reader.
bool reaperOwnsPipe = false;
constexpr auto kLookAgain = std::chrono::milliseconds(100);

// Installs the handler unless it is in place (something may have set
// SIGCHLD since: a test, a library); false when the system refuses.
bool installSigchldHandler() {
  struct sigaction now {};
  if (::sigaction(SIGCHLD, nullptr, &now) == 0 && now.sa_handler == onSigchld) return true;
  struct sigaction sa {};
  sa.sa_handler = onSigchld;
  sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigemptyset(&sa.sa_mask);
  return ::sigaction(SIGCHLD, &sa, nullptr) == 0;
}

// The read end of the pipe, with the handler installed; -1 when it can't be.
int sigchldReader() {
  static const int reader = [] {
    if (::pipe(sigchldPipe) != 0) return -1;
    for (int fd : sigchldPipe) {
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    return sigchldPipe[0];
  }();
  if (reader < 0 || !installSigchldHandler()) return -1;
  return reader;
}

// In the child, between fork and exec: async-signal-safe calls only.
[[noreturn]] void becomeProgram(const char* path, char* const argv[], char* const envp[],
                                int reportFd, int maxFd) {
  (void)::setpgid(0, 0);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s) (void)::sigaction(s, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    for (int fd = 0; fd < 3; ++fd) (void)::dup2(null, fd);
  }
  // Everything else goes: the report pipe closes itself on exec.
  for (int fd = 3; fd < maxFd; ++fd) {
    if (fd != reportFd) (void)::close(fd);
  }
  ::execve(path, argv, envp);
  const int error = errno;
  (void)!::write(reportFd, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

Result<Child> SpawnChild(const std::string& program, const std::vector<std::string>& env,
                         const std::string& name) {
  // Prepared before fork: the child may not allocate.
  std::vector<char*> argv{const_cast<char*>((name.empty() ? program : name).c_str()), nullptr};
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const long openMax = ::sysconf(_SC_OPEN_MAX);
  const int maxFd = openMax > 0 && openMax < 65536 ? static_cast<int>(openMax) : 65536;

  int report[2];
  if (::pipe(report) != 0) return {{}, SystemError("pipe")};
  Fd reportRead(report[0]);
  Fd reportWrite(report[1]);
  ::fcntl(report[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(report[1], F_SETFD, FD_CLOEXEC);

  const pid_t pid = ::fork();
  if (pid < 0) return {{}, SystemError("fork")};
  if (pid == 0) becomeProgram(program.c_str(), argv.data(), envp.data(), report[1], maxFd);
  (void)::setpgid(pid, pid);  // the child does it too: whichever runs first
  reportWrite.Reset();

  // exec closes the pipe: an errno arrives only when it failed.
  int error = 0;
  ssize_t n;
  do {
    n = ::read(reportRead.Get(), &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  if (n == sizeof error) {
    int status = 0;
    (void)::waitpid(pid, &status, 0);
    errno = error;
    return {{}, SystemError(program)};
  }
  startedChildren()[pid] = std::nullopt;
  Child child;
  child.Pid = pid;
  child.Exit = OpenExitDescriptor(pid);
  // Without a pidfd, SIGCHLD says when to look. Installed after the fork is
  // soon enough: WaitChild asks waitpid before every wait.
  if (!child.Exit.Valid()) (void)sigchldReader();
  return {std::move(child), Error()};
}

Task<ChildEnd> WaitChild(EventLoop& loop, const Child& child,
                         EventLoop::Clock::time_point deadline) {
  auto& started = startedChildren();
  while (true) {
    auto mine = started.find(child.Pid);
    if (mine != started.end() && mine->second) {
      // ReapChildren took it.
      const int status = *mine->second;
      started.erase(mine);
      co_return ChildEnd{ChildEnd::kExited, status};
    }
    int status = 0;
    const pid_t done = ::waitpid(child.Pid, &status, WNOHANG);
    if (done == child.Pid) {
      started.erase(child.Pid);
      co_return ChildEnd{ChildEnd::kExited, status};
    }
    if (done < 0 && errno != EINTR) {
      // ECHILD: it is gone, and nobody kept its status.
      started.erase(child.Pid);
      co_return ChildEnd{ChildEnd::kGone, 0};
    }
    const int fd =
        child.Exit.Valid() ? child.Exit.Get() : reaperOwnsPipe ? -1 : sigchldReader();
    if (fd < 0) {
      // Neither a pidfd nor a pipe of our own: look again in a while.
      if (EventLoop::Clock::now() >= deadline) co_return ChildEnd{};
      co_await loop.SleepUntil(std::min(deadline, EventLoop::Clock::now() + kLookAgain));
      continue;
    }
    Result<bool> ready = co_await loop.WaitFor(fd, kReadable, deadline);
    if (ready.Err.Failed() || !ready.Value) co_return ChildEnd{};  // the deadline
    if (!child.Exit.Valid()) {
      char drain[64];
      while (::read(fd, drain, sizeof drain) > 0) {
      }
    }
  }
}

Task<void> ReapChildren(EventLoop& loop, const bool* stop) {
  const int fd = sigchldReader();
  reaperOwnsPipe = fd >= 0;
  auto& started = startedChildren();
  while (true) {
    int status = 0;
    pid_t pid;
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0 || (pid < 0 && errno == EINTR)) {
      if (auto mine = started.find(pid); mine != started.end()) mine->second = status;
    }
    if (fd < 0) {
      co_await loop.SleepUntil(EventLoop::Clock::now() + std::chrono::seconds(1));
      continue;
    }
    Result<bool> ready = co_await loop.WaitFor(fd, kReadable);
    if (ready.Err.Failed()) {
      reaperOwnsPipe = false;
      co_return;
    }
    char drain[64];
    while (::read(fd, drain, sizeof drain) > 0) {
    }
    if (stop && *stop) {
      reaperOwnsPipe = false;
      co_return;
    }
  }
}

}  // namespace norwik
