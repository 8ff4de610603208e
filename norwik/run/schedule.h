// norwik/run/schedule.h
//
// The schedule: one run at once and one at every tick of a 30-second grid on
// the monotonic clock, for ever. Each run is spawned on the event loop and
// never waited for, so a slow run overlaps the next one.
#ifndef NORWIK_NORWIK_RUN_SCHEDULE_H_
#define NORWIK_NORWIK_RUN_SCHEDULE_H_

#include <chrono>
#include <functional>

#include "norwik/base/period.h"
#include "norwik/base/task.h"
#include "norwik/os/loop.h"

namespace norwik {

// The ticks of the schedule.
class TickSource {
 public:
  virtual ~TickSource() = default;
  // Resumes at the next tick; false ends the schedule (tests only).
  virtual Task<bool> WaitTick() = 0;
  // The number of the tick last waited for: 0 before the first.
  virtual long long CurrentTick() const = 0;
};

// Ticks every `period` on the grid start + k*period (a run's length never
// shifts it), sleeping on `loop`. A tick missed while nobody waited is
// dropped, not queued: the next wait returns at once, and the one after it
// at the next point of the grid.
class PeriodicTicker : public TickSource {
 public:
  // `loop` must outlive the ticker; the grid starts now.
  explicit PeriodicTicker(EventLoop& loop, std::chrono::nanoseconds period = kUpdatePeriod);
  Task<bool> WaitTick() override;
  long long CurrentTick() const override { return ticks_; }

  // The grid point to wait for next, after tick `last`, `elapsed` after the
  // start: the one after `last`, or the latest that has already passed.
  static long long NextTick(long long last, std::chrono::nanoseconds elapsed,
                            std::chrono::nanoseconds period);

 private:
  EventLoop& loop_;
  const std::chrono::nanoseconds period_;
  const EventLoop::Clock::time_point start_;
  long long ticks_ = 0;
};

// Makes the run of a tick (0 for the run at start).
using RunFactory = std::function<Task<void>(long long tick)>;

// Spawns one run on `loop` at once and one per tick until `ticks` ends.
Task<void> RunSchedule(EventLoop& loop, RunFactory run, TickSource& ticks);

}  // namespace norwik

#endif  // NORWIK_NORWIK_RUN_SCHEDULE_H_
