#include "norwik/testing/subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace norwik::testing {

const std::vector<std::string>& BuildEmulator() {
  // NORWIK_TEST_EMULATOR: the emulator command, its words separated by "|".
  static const std::vector<std::string> emulator = [] {
    std::vector<std::string> words;
    const std::string list = NORWIK_TEST_EMULATOR;
    for (size_t start = 0; start < list.size();) {
      size_t end = list.find('|', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) words.push_back(list.substr(start, end - start));
      start = end + 1;
    }
    return words;
  }();
  return emulator;
}

Command BuiltProgram(const std::string& program, const std::vector<std::string>& argv) {
  const std::vector<std::string>& emulator = BuildEmulator();
  if (emulator.empty()) return {program, argv};
  // qemu-user: "-0 NAME" is the argv[0] the emulated program sees.
  Command command{emulator.front(), emulator};
  if (!argv.empty()) {
    command.Argv.push_back("-0");
    command.Argv.push_back(argv.front());
  }
  command.Argv.push_back(program);
  if (!argv.empty()) command.Argv.insert(command.Argv.end(), argv.begin() + 1, argv.end());
  return command;
}

Subprocess::Subprocess(const std::string& program, const std::vector<std::string>& argv,
                       const std::vector<std::string>& env, bool readersGone) {
  int outPipe[2];
  int errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return;
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return;
  }

  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
  for (const std::string& add : env) {
    std::string name = add.substr(0, add.find('=') + 1);
    std::erase_if(envStrings, [&](const std::string& s) { return s.starts_with(name); });
    envStrings.push_back(add);
  }
  std::vector<char*> envp;
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings = argv;
  std::vector<char*> argp;
  for (std::string& s : argStrings) argp.push_back(s.data());
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The child starts with SIGPIPE at its default, as from a shell, whatever
  // this process ignores (the test servers ignore it).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), &actions, &attr, argp.data(), envp.data()) == 0) {
    pid_ = pid;
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (readersGone) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    return;
  }
  outReader_ = std::thread(&Subprocess::readAll, this, outPipe[0], &out_);
  errReader_ = std::thread(&Subprocess::readAll, this, errPipe[0], &err_);
}

Subprocess::~Subprocess() {
  if (pid_ > 0 && status_ < 0) {
    ::kill(pid_, SIGKILL);
    Wait(std::chrono::seconds(10));
  }
  if (outReader_.joinable()) outReader_.join();
  if (errReader_.joinable()) errReader_.join();
}

void Subprocess::readAll(int fd, std::string* into) {
  char buf[4096];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard lock(mu_);
    into->append(buf, static_cast<size_t>(n));
    changed_.notify_all();
  }
  ::close(fd);
}

int Subprocess::Wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  if (status_ >= 0) return status_;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    int raw = 0;
    rusage usage{};
    pid_t r = ::wait4(pid_, &raw, WNOHANG, &usage);
    if (r == pid_) {
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      auto micros = [](const timeval& t) {
        return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
      };
      cpu_ = micros(usage.ru_utime) + micros(usage.ru_stime);
      // The child is gone: let the readers drain what it wrote.
      if (outReader_.joinable()) outReader_.join();
      if (errReader_.joinable()) errReader_.join();
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int Subprocess::Terminate() {
  if (pid_ > 0 && status_ < 0) ::kill(pid_, SIGTERM);
  return Wait(std::chrono::seconds(10));
}

bool Subprocess::WaitForStderr(const std::string& needle, int count,
                               std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, limit, [&] {
    int found = 0;
    for (size_t pos = err_.find(needle); pos != std::string::npos;
         pos = err_.find(needle, pos + needle.size())) {
      ++found;
    }
    return found >= count;
  });
}

std::string Subprocess::Stdout() {
  std::lock_guard lock(mu_);
  return out_;
}

std::string Subprocess::Stderr() {
  std::lock_guard lock(mu_);
  return err_;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string RunUntil(const Command& command, const std::vector<std::string>& env,
                     const std::function<bool(const std::string& log)>& done,
                     std::chrono::milliseconds limit) {
  Subprocess child(command, env);
  WaitUntil([&] { return done(child.Stderr()); }, limit);
  return child.Stderr();
}

bool RunsNatively() {
#ifdef NORWIK_SANITIZED
  return false;
#else
  return BuildEmulator().empty();
#endif
}

}  // namespace norwik::testing
