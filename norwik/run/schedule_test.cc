#include "norwik/run/schedule.h"
#include "norwik/testing/labels.h"

#include <gtest/gtest.h>

#include <vector>

namespace norwik {
namespace {

using namespace std::chrono;

// Ticks that come at once; the schedule ends after `limit` of them.
class CountingTicks : public TickSource {
 public:
  explicit CountingTicks(int limit) : limit_(limit) {}
  Task<bool> WaitTick() override { co_return ++ticks_ <= limit_; }
  long long CurrentTick() const override { return ticks_; }

 private:
  int limit_;
  int ticks_ = 0;
};

// Tasks interleave on one loop here: the ThreadSanitizer stage runs these.
NORWIK_TEST_LABEL("concurrent", "ScheduleTest.*");

TEST(ScheduleTest, StartsOneRunAtOnceAndOnePerTick) {
  EventLoop loop;
  std::vector<long long> ran;
  CountingTicks ticks(3);
  auto run = [](std::vector<long long>* seen, long long tick) -> Task<void> {
    seen->push_back(tick);
    co_return;
  };
  ASSERT_FALSE(loop.RunUntilDone(RunSchedule(loop, [&](long long t) { return run(&ran, t); }, ticks)).Failed());
  EXPECT_EQ((std::vector<long long>{0, 1, 2, 3}), ran);
}

TEST(ScheduleTest, NeverWaitsForARun) {
  // Every run sleeps long after the last tick: the schedule has started all
  // of them, and all are alive at once, before the first ends.
  EventLoop loop;
  CountingTicks ticks(4);
  int started = 0;
  int ended = 0;
  auto run = [](EventLoop* l, int* s, int* e) -> Task<void> {
    ++*s;
    co_await l->SleepUntil(EventLoop::Clock::now() + milliseconds(50));
    ++*e;
  };
  ASSERT_FALSE(loop.RunUntilDone(
      RunSchedule(loop, [&](long long) { return run(&loop, &started, &ended); }, ticks)).Failed());
  EXPECT_EQ(5, started);
  EXPECT_EQ(0, ended);
  EXPECT_EQ(5, loop.LiveTasks());
  ASSERT_FALSE(loop.Run().Failed());
  EXPECT_EQ(5, ended);
}

TEST(ScheduleTest, TickerKeepsToItsGridAndDropsMissedTicks) {
  struct Case {
    long long last;
    milliseconds elapsed;
    long long want;
  };
  const Case kCases[] = {
      {0, milliseconds(0), 1},       // the first tick comes one period after the start
      {0, milliseconds(29999), 1},
      {1, milliseconds(30001), 2},   // a run's length does not shift the grid
      {2, milliseconds(95000), 3},   // on time: the next point
      {1, milliseconds(95000), 3},   // points 2 and 3 passed unread: one tick, at once
      {3, milliseconds(95000), 4},   // then the grid again
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.elapsed.count());
    EXPECT_EQ(c.want, PeriodicTicker::NextTick(c.last, c.elapsed, seconds(30)));
  }
}

TEST(ScheduleTest, TickerSleepsOnTheLoopUntilEachGridPoint) {
  EventLoop loop;
  PeriodicTicker ticker(loop, milliseconds(20));
  const auto start = steady_clock::now();
  std::vector<milliseconds> at;
  auto three = [](TickSource& t, std::vector<milliseconds>* out,
                  steady_clock::time_point from) -> Task<void> {
    for (int i = 0; i < 3; ++i) {
      co_await t.WaitTick();
      out->push_back(duration_cast<milliseconds>(steady_clock::now() - from));
    }
  };
  ASSERT_FALSE(loop.RunUntilDone(three(ticker, &at, start)).Failed());
  ASSERT_EQ(3u, at.size());
  for (int i = 0; i < 3; ++i) EXPECT_GE(at[i], milliseconds(20 * (i + 1))) << i;
}

}  // namespace
}  // namespace norwik
