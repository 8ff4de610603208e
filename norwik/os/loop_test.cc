#include "norwik/os/loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "norwik/base/fd.h"
#include "norwik/net/curl_multi.h"
#include "norwik/testing/labels.h"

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

// Tasks interleave on one loop here: the ThreadSanitizer stage runs these.
NORWIK_TEST_LABEL("concurrent", "EventLoopTest.*");

TEST(EventLoopTest, InterleavesTasksByTheirTimers) {
  EventLoop loop;
  std::vector<std::string> order;
  loop.Spawn(Sleeper(loop, milliseconds(30), "slow", &order));
  loop.Spawn(Sleeper(loop, milliseconds(5), "quick", &order));
  EXPECT_EQ(2, loop.LiveTasks());
  ASSERT_FALSE(loop.Run().Failed());
  EXPECT_EQ(0, loop.LiveTasks());
  EXPECT_EQ((std::vector<std::string>{"slow starts", "quick starts", "quick wakes", "quick 10",
                                      "slow wakes", "slow 60"}),
            order);
}

TEST(EventLoopTest, RunUntilDoneReturnsTheResultAndLeavesOthersRunning) {
  EventLoop loop;
  std::vector<std::string> order;
  loop.Spawn(Sleeper(loop, milliseconds(200), "background", &order));
  Result<int> answer = loop.RunUntilDone(Answer(21));
  EXPECT_FALSE(answer.Err.Failed());
  EXPECT_EQ(42, answer.Value);
  EXPECT_EQ(1, loop.LiveTasks());
  ASSERT_FALSE(loop.Run().Failed());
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
                                                  Named(loop, milliseconds(5), "quick", &order)))
                           .Value;
  EXPECT_EQ("slow", slow);
  EXPECT_EQ("quick", quick);
  // Both started before either woke: they waited side by side, not in turn.
  EXPECT_EQ((std::vector<std::string>{"slow starts", "quick starts", "quick wakes", "quick 10",
                                      "slow wakes", "slow 120"}),
            order);
  EXPECT_GE(EventLoop::Clock::now() - start, milliseconds(60));
  EXPECT_EQ(0, loop.LiveTasks());

  // Tasks that never wait: the results come at once, in either order of ending.
  auto [x, y] = loop.RunUntilDone(WhenBoth(Answer(1), Answer(2))).Value;
  EXPECT_EQ(2, x);
  EXPECT_EQ(4, y);
  order.clear();
  auto [late, early] =
      loop.RunUntilDone(WhenBoth(Named(loop, milliseconds(5), "late", &order), Answer(3))).Value;
  EXPECT_EQ("late", late);
  EXPECT_EQ(6, early);
}

// A pipe whose ends close with the test.
struct Pipe {
  Pipe() {
    int fds[2];
    EXPECT_EQ(0, ::pipe2(fds, O_CLOEXEC | O_NONBLOCK));
    read.Reset(fds[0]);
    write.Reset(fds[1]);
  }
  Fd read;
  Fd write;
};

TEST(EventLoopTest, TasksWaitOnDescriptorsWithADeadline) {
  EventLoop loop;
  Pipe pipe;
  std::vector<std::string> order;
  auto reader = [](EventLoop& l, int fd, std::vector<std::string>* out) -> Task<void> {
    // Nothing comes within 10 ms: the deadline ends the wait.
    Result<bool> first = co_await l.WaitFor(fd, kReadable, EventLoop::Clock::now() + 10ms);
    out->push_back(first.Err.Failed() ? first.Err.Text() : first.Value ? "ready" : "deadline");
    Result<bool> second = co_await l.WaitFor(fd, kReadable);
    char c = 0;
    out->push_back(second.Value && ::read(fd, &c, 1) == 1 ? std::string("read ") + c : "failed");
  };
  auto writer = [](EventLoop& l, int fd) -> Task<void> {
    co_await l.SleepUntil(EventLoop::Clock::now() + 30ms);
    (void)!::write(fd, "x", 1);
  };
  loop.Spawn(reader(loop, pipe.read.Get(), &order));
  loop.Spawn(writer(loop, pipe.write.Get()));
  ASSERT_FALSE(loop.Run().Failed());
  EXPECT_EQ((std::vector<std::string>{"deadline", "read x"}), order);

  // A descriptor the kernel can't wait on is an error at once, not a hang.
  Result<bool> bad = loop.RunUntilDone([](EventLoop& l) -> Task<Result<bool>> {
                           co_return co_await l.WaitFor(-1, kReadable);
                         }(loop))
                         .Value;
  EXPECT_TRUE(bad.Err.Failed());
}

TEST(EventLoopTest, EventsWakeTheirWaitersAndCutSleepsShort) {
  EventLoop loop;
  Event go(loop);
  std::vector<std::string> order;
  auto waiter = [](Event& e, std::string name, std::vector<std::string>* out) -> Task<void> {
    co_await e.Wait();
    out->push_back(name);
  };
  auto sleeper = [](EventLoop& l, Event& cancel, milliseconds after, std::string name,
                    std::vector<std::string>* out) -> Task<void> {
    const bool timeCame = co_await l.SleepUntil(EventLoop::Clock::now() + after, cancel);
    out->push_back(name + (timeCame ? " slept" : " cancelled"));
  };
  auto setter = [](EventLoop& l, Event& e, std::vector<std::string>* out) -> Task<void> {
    co_await l.SleepUntil(EventLoop::Clock::now() + 20ms);
    out->push_back("set");
    e.Set();
    out->push_back("set returned");  // the waiters run after the setter's turn
  };
  const auto start = EventLoop::Clock::now();
  loop.Spawn(waiter(go, "first", &order));
  loop.Spawn(waiter(go, "second", &order));
  loop.Spawn(sleeper(loop, go, 5ms, "short", &order));
  loop.Spawn(sleeper(loop, go, 10s, "long", &order));
  loop.Spawn(setter(loop, go, &order));
  ASSERT_FALSE(loop.Run().Failed());
  EXPECT_EQ((std::vector<std::string>{"short slept", "set", "set returned", "first", "second",
                                      "long cancelled"}),
            order);
  // The cancelled sleep left no timer behind to wait for.
  EXPECT_LT(EventLoop::Clock::now() - start, 5s);

  // A set event no longer waits.
  order.clear();
  ASSERT_FALSE(loop.RunUntilDone(waiter(go, "late", &order)).Failed());
  ASSERT_FALSE(loop.RunUntilDone(sleeper(loop, go, 10s, "late", &order)).Failed());
  EXPECT_EQ((std::vector<std::string>{"late", "late cancelled"}), order);
}

TEST(EventLoopTest, CancelledTimersNeverFire) {
  EventLoop loop;
  std::vector<int> fired;
  const auto now = EventLoop::Clock::now();
  loop.CallAt(now + 20ms, [&] { fired.push_back(20); });
  const EventLoop::TimerId cancelled = loop.CallAt(now + 10ms, [&] { fired.push_back(10); });
  loop.CallAt(now + 5ms, [&] {
    fired.push_back(5);
    loop.Cancel(cancelled);
  });
  // Same time: called in the order set.
  loop.CallAt(now + 30ms, [&] { fired.push_back(30); });
  loop.CallAt(now + 30ms, [&] { fired.push_back(31); });
  auto wait = [](EventLoop& l, milliseconds until) -> Task<void> {
    co_await l.SleepUntil(EventLoop::Clock::now() + until);
  };
  ASSERT_FALSE(loop.RunUntilDone(wait(loop, 50ms)).Failed());
  EXPECT_EQ((std::vector<int>{5, 20, 30, 31}), fired);
  loop.Cancel(cancelled);  // twice, and after its time: nothing
}

TEST(EventLoopTest, WatchersMayReplaceAndRemoveThemselves) {
  // libcurl's pattern: a callback that changes what its own descriptor is
  // watched for, and later stops watching it.
  EventLoop loop;
  Pipe pipe;
  std::vector<std::string> calls;
  (void)!::write(pipe.write.Get(), "ab", 2);
  const int fd = pipe.read.Get();
  std::function<void(unsigned)> second = [&](unsigned events) {
    char c = 0;
    calls.push_back(std::string("second ") + ((events & kReadable) ? "readable" : "?"));
    (void)!::read(fd, &c, 1);
    loop.Unwatch(fd);
  };
  ASSERT_FALSE(loop.Watch(fd, kReadable, [&](unsigned) {
                     char c = 0;
                     (void)!::read(fd, &c, 1);
                     calls.push_back(std::string("first ") + c);
                     ASSERT_FALSE(loop.Watch(fd, kReadable, second).Failed());
                   })
                   .Failed());
  auto wait = [](EventLoop& l) -> Task<void> {
    co_await l.SleepUntil(EventLoop::Clock::now() + 20ms);
  };
  ASSERT_FALSE(loop.RunUntilDone(wait(loop)).Failed());
  EXPECT_EQ((std::vector<std::string>{"first a", "second readable"}), calls);
}

TEST(EventLoopTest, ReportsATaskThatNothingCanWake) {
  EventLoop loop;
  Event never(loop);
  auto forever = [](Event& e) -> Task<int> {
    co_await e.Wait();
    co_return 1;
  };
  Result<int> stuck = loop.RunUntilDone(forever(never));
  EXPECT_EQ(kStuckTask, stuck.Err.Text());
  EXPECT_EQ(1, loop.LiveTasks());
  EXPECT_EQ(kStuckTask, loop.Run().Text());

  auto forgotten = [](Event& e) -> Task<void> { co_await e.Wait(); };
  EXPECT_EQ(kStuckTask, loop.RunUntilDone(forgotten(never)).Text());
  EXPECT_EQ(2, loop.LiveTasks());

  // Set after all, both end; their results go nowhere, safely (the
  // sanitizers see to that).
  never.Set();
  EXPECT_FALSE(loop.Run().Failed());
  EXPECT_EQ(0, loop.LiveTasks());
}

// Tasks interleave on one loop here: the ThreadSanitizer stage runs these.
NORWIK_TEST_LABEL("concurrent", "CurlMultiTest.*");

TEST(CurlMultiTest, ATransferThatCannotStartEndsAtOnce) {
  // A transfer that cannot be added resumes its task at once with an error;
  // nothing is left on the loop afterwards.
  EventLoop loop;
  CurlMulti multi(loop);
  auto broken = [](CurlMulti& m) -> Task<CURLcode> { co_return co_await m.Transfer(nullptr); };
  Result<CURLcode> result = loop.RunUntilDone(broken(multi));
  EXPECT_FALSE(result.Err.Failed());
  EXPECT_NE(CURLE_OK, result.Value);
  EXPECT_FALSE(loop.Run().Failed());
  EXPECT_EQ(0u, multi.Running());
}

}  // namespace
}  // namespace norwik
