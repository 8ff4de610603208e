#include "norwik/loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norwik {
namespace {

using namespace std::chrono;

Task<int> Answer(int n) { co_return n * 2; }

Task<void> Sleeper(EventLoop& loop, milliseconds after, std::string name,
                   std::vector<std::string>* order) {
  order->push_back(name + " starts");
  co_await loop.SleepUntil(EventLoop::Clock::now() + after);
  order->push_back(name + " wakes");
  const int twice = co_await Answer(static_cast<int>(after.count()));
  order->push_back(name + " " + std::to_string(twice));
}

TEST(EventLoopTest, InterleavesTasksByTheirTimers) {
  EventLoop loop;
  std::vector<std::string> order;
  loop.Spawn(Sleeper(loop, milliseconds(30), "slow", &order));
  loop.Spawn(Sleeper(loop, milliseconds(5), "quick", &order));
  EXPECT_EQ(2, loop.LiveTasks());
  loop.Run();
  EXPECT_EQ(0, loop.LiveTasks());
  EXPECT_EQ((std::vector<std::string>{"slow starts", "quick starts", "quick wakes", "quick 10",
                                      "slow wakes", "slow 60"}),
            order);
}

TEST(EventLoopTest, RunUntilDoneReturnsTheResultAndLeavesOthersRunning) {
  EventLoop loop;
  std::vector<std::string> order;
  loop.Spawn(Sleeper(loop, milliseconds(200), "background", &order));
  EXPECT_EQ(42, loop.RunUntilDone(Answer(21)));
  EXPECT_EQ(1, loop.LiveTasks());
  loop.Run();
  EXPECT_EQ(3u, order.size());
}

Task<std::string> Named(EventLoop& loop, milliseconds after, std::string name,
                        std::vector<std::string>* order) {
  co_await Sleeper(loop, after, name, order);
  co_return name;
}

TEST(EventLoopTest, WhenBothRunsTwoTasksSideBySide) {
  EventLoop loop;
  std::vector<std::string> order;
  const auto start = EventLoop::Clock::now();
  auto [slow, quick] = loop.RunUntilDone(WhenBoth(Named(loop, milliseconds(60), "slow", &order),
                                                  Named(loop, milliseconds(5), "quick", &order)));
  EXPECT_EQ("slow", slow);
  EXPECT_EQ("quick", quick);
  // Both started before either woke: they waited side by side, not in turn.
  EXPECT_EQ((std::vector<std::string>{"slow starts", "quick starts", "quick wakes", "quick 10",
                                      "slow wakes", "slow 120"}),
            order);
  EXPECT_GE(EventLoop::Clock::now() - start, milliseconds(60));
  EXPECT_EQ(0, loop.LiveTasks());

  // Tasks that never wait: the results come at once, in either order of ending.
  auto [x, y] = loop.RunUntilDone(WhenBoth(Answer(1), Answer(2)));
  EXPECT_EQ(2, x);
  EXPECT_EQ(4, y);
  order.clear();
  auto [late, early] = loop.RunUntilDone(
      WhenBoth(Named(loop, milliseconds(5), "late", &order), Answer(3)));
  EXPECT_EQ("late", late);
  EXPECT_EQ(6, early);
}

TEST(EventLoopTest, EndsWhenNothingCanWakeATask) {
  // A transfer that cannot be added resumes its task at once with an error;
  // a loop with no timer and no transfer left returns.
  EventLoop loop;
  CURLcode result = CURLE_OK;
  auto broken = [](EventLoop& l, CURLcode* out) -> Task<void> {
    *out = co_await l.Transfer(nullptr);
  };
  loop.RunUntilDone(broken(loop, &result));
  EXPECT_NE(CURLE_OK, result);
  loop.Run();
  EXPECT_EQ(0, loop.LiveTasks());
}

}  // namespace
}  // namespace norwik
