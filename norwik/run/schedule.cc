#include "norwik/run/schedule.h"

#include <algorithm>

namespace norwik {

PeriodicTicker::PeriodicTicker(EventLoop& loop, std::chrono::nanoseconds period)
    : loop_(loop), period_(period), start_(EventLoop::Clock::now()) {}

long long PeriodicTicker::NextTick(long long last, std::chrono::nanoseconds elapsed,
                                   std::chrono::nanoseconds period) {
  // Missed grid points are dropped: only the latest one that has passed fires.
  return std::max(last + 1, static_cast<long long>(elapsed / period));
}

Task<bool> PeriodicTicker::WaitTick() {
  ticks_ = NextTick(ticks_, EventLoop::Clock::now() - start_, period_);
  co_await loop_.SleepUntil(start_ + std::chrono::duration_cast<EventLoop::Clock::duration>(
                                         ticks_ * period_));
  co_return true;
}

Task<void> RunSchedule(EventLoop& loop, RunFactory run, TickSource& ticks) {
  loop.Spawn(run(0));
  while (true) {
    // The await stands alone: g++ 12 miscompiles one in a loop's condition.
    const bool more = co_await ticks.WaitTick();
    if (!more) break;
    loop.Spawn(run(ticks.CurrentTick()));
  }
}

}  // namespace norwik
