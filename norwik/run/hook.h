// norwik/run/hook.h
//
// HookRunner: the program of `[common] on_change`, run after each record
// that a run set to a new value and after each record that failed. One at a
// time, in the order of the events, from a task of its own: nothing here
// ever holds a run or a tick back. A program still running after the limit
// (30 s) is killed with its whole process group, and the next one starts.
// At most kMaxPending events wait; beyond that the oldest are dropped, and
// verbose mode says how many. The program is checked (trusted_program.h)
// before every start, link by link, and started by the path so resolved:
// one that others could have changed is not run.
//
// The program gets no arguments, /dev/null on its standard streams, and a
// clean environment (HookEnvironment) that never holds the token.
#ifndef NORWIK_NORWIK_RUN_HOOK_H_
#define NORWIK_NORWIK_RUN_HOOK_H_

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "norwik/base/log.h"
#include "norwik/base/period.h"
#include "norwik/base/task.h"
#include "norwik/os/loop.h"
#include "norwik/run/reporter.h"

namespace norwik {

inline constexpr size_t kMaxPendingHooks = 64;
// Verbose mode: what became of a program that did not end well.
inline constexpr char kHookFormat[] = "on_change：%s，%s\n";

// The program's environment: a fixed PATH, TZ, LANG and LC_ALL when norwik
// has them, and the event's NORWIK_* variables.
std::vector<std::string> HookEnvironment(const RecordEvent& event);

// As a reporter, it runs the program for each record that failed or whose
// value the provider changed.
class HookRunner : public Reporter {
 public:
  // `loop` and `log` must outlive the runner; `program` is an absolute path.
  HookRunner(EventLoop& loop, Logger& log, std::string program, bool verbose,
             std::chrono::milliseconds limit = kHookLimit);

  // Queues a run of the program for `event`.
  void Push(RecordEvent event);

  void Record(const RecordEvent& event) override {
    if (event.Failed || event.Changed) Push(event);
  }
  // Events waiting, the one whose program runs not counted.
  size_t Pending() const { return pending_.size(); }
  // At a stop: no program starts any more, and the one under way may end
  // until `deadline`; then its process group is killed.
  Task<void> Stop(EventLoop::Clock::time_point deadline);

 private:
  Task<void> drain();
  // Runs the program for `event`; what became of it when that is worth a
  // line ("" when it exited with status 0).
  Task<std::string> runOne(const RecordEvent& event);

  EventLoop& loop_;
  Logger& log_;
  std::string program_;
  bool verbose_;
  std::chrono::milliseconds limit_;
  std::deque<RecordEvent> pending_;
  bool draining_ = false;
  bool stopped_ = false;
  pid_t running_ = 0;  // the program under way; 0 for none
  // Events dropped from the full queue since the last line about it, and
  // the first of them.
  size_t dropped_ = 0;
  RecordEvent firstDropped_;
};

}  // namespace norwik

#endif  // NORWIK_NORWIK_RUN_HOOK_H_
