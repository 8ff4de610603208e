#include "norwik/run/request_rate.h"

#include <gtest/gtest.h>

#include <vector>

#include "norwik/testing/labels.h"

namespace norwik {
namespace {

using namespace std::chrono_literals;

// Tasks that take their turn, each noting when it got it.
Task<void> Send(RequestRate& rate, std::vector<EventLoop::Clock::time_point>& times) {
  co_await rate.Take();
  times.push_back(EventLoop::Clock::now());
}

NORWIK_TEST_LABEL("concurrent", "RequestRateTest.*");
TEST(RequestRateTest, NoMoreThanItsCountInAnyWindow) {
  EventLoop loop;
  RequestRate rate(loop, 5, 50ms);
  std::vector<EventLoop::Clock::time_point> times;
  for (int i = 0; i < 12; ++i) loop.Spawn(Send(rate, times));
  ASSERT_FALSE(loop.Run().Failed());
  ASSERT_EQ(12u, times.size());
  // The first five at once, then five per window.
  for (size_t i = 5; i < times.size(); ++i) {
    EXPECT_GE(times[i] - times[i - 5], 50ms) << i;
  }
  EXPECT_LT(times[4] - times[0], 50ms);
}

}  // namespace
}  // namespace norwik
