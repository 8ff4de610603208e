// norwik/testing/subprocess.h
//
// Runs a program as a child process with its standard output and error
// captured, for tests that check what the real executable does. Output is
// collected by a reader thread, so the child never blocks on a full pipe.
//
// A program of this build (the updater, the fake servers) is started through
// `BuiltProgram`, which puts the build's emulator in front of it where the
// build has one (an i386 build tested on a kernel that runs no 32-bit code).
#ifndef NORWIK_NORWIK_TESTING_SUBPROCESS_H_
#define NORWIK_NORWIK_TESTING_SUBPROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norwik::testing {

// A program and the argument list it is started with.
struct Command {
  std::string Program;
  std::vector<std::string> Argv;
};

// The emulator that runs this build's programs, empty when they run natively:
// the build's CMAKE_CROSSCOMPILING_EMULATOR, program first.
const std::vector<std::string>& BuildEmulator();

// `program` of this build with `argv` (argv[0] is the name it sees), run
// through BuildEmulator() when there is one.
Command BuiltProgram(const std::string& program, const std::vector<std::string>& argv);

class Subprocess {
 public:
  // Starts `argv[0]` with the arguments `argv` (argv[0] is also the program
  // name it sees; an empty `argv` runs `program` with no arguments at all) and
  // the environment `env` ("NAME=value" entries) added to this process's.
  // With `readersGone`, the read ends of its stdout and stderr pipes are
  // closed as soon as it starts: every write to them fails (EPIPE, SIGPIPE),
  // and Stdout and Stderr stay empty.
  Subprocess(const std::string& program, const std::vector<std::string>& argv,
             const std::vector<std::string>& env = {}, bool readersGone = false);
  explicit Subprocess(const Command& command, const std::vector<std::string>& env = {},
                      bool readersGone = false)
      : Subprocess(command.Program, command.Argv, env, readersGone) {}
  // Kills the child if it still runs.
  ~Subprocess();
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // Waits up to `limit` for the child to end; its exit status, 128 + signal
  // number when a signal ended it, or -1 when it still runs.
  int Wait(std::chrono::milliseconds limit);

  // Sends SIGTERM, then waits for the end.
  int Terminate();

  // Waits up to `limit` until standard error holds `needle` `count` times.
  bool WaitForStderr(const std::string& needle, int count, std::chrono::milliseconds limit);

  std::string Stdout();
  std::string Stderr();

  // CPU time (user + system, all threads) of the child, once it has ended.
  std::chrono::microseconds CpuTime() const { return cpu_; }

 private:
  void readAll(int fd, std::string* into);

  pid_t pid_ = -1;
  int status_ = -1;
  std::chrono::microseconds cpu_{0};
  std::mutex mu_;
  std::condition_variable changed_;
  std::string out_;
  std::string err_;
  std::thread outReader_;
  std::thread errReader_;
};

// Whether `done` came true within `limit`, asked every 10 ms.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Runs `command` with `env` until `done` holds of its standard error or
// `limit` passes; its standard error then. The child is killed on return.
std::string RunUntil(const Command& command, const std::vector<std::string>& env,
                     const std::function<bool(const std::string& log)>& done,
                     std::chrono::milliseconds limit);

// Whether this build's programs run natively and unsanitized, so that the
// times and memory measured on such a build hold: an emulator or the
// sanitizers run them several times slower and bigger.
bool RunsNatively();

}  // namespace norwik::testing

#endif  // NORWIK_NORWIK_TESTING_SUBPROCESS_H_
