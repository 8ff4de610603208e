// Built twice: with the platform's poller into norwik_test and, on Linux,
// with the poll(2) one into norwik_poller_test, so both meet the same cases.
#include "norwik/os/poller.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "norwik/base/fd.h"

namespace norwik {
namespace {

unsigned eventsOf(const std::vector<Poller::Ready>& ready, int fd) {
  const auto it =
      std::find_if(ready.begin(), ready.end(), [fd](const Poller::Ready& r) { return r.Fd == fd; });
  return it == ready.end() ? 0 : it->Events;
}

TEST(PollerTest, ReportsWhatEachDescriptorIsReadyFor) {
  Poller poller;
  ASSERT_FALSE(poller.Status().Failed());
  int a[2], b[2];
  ASSERT_EQ(0, ::pipe2(a, O_CLOEXEC | O_NONBLOCK));
  ASSERT_EQ(0, ::pipe2(b, O_CLOEXEC | O_NONBLOCK));
  Fd aRead(a[0]), aWrite(a[1]), bRead(b[0]), bWrite(b[1]);

  std::vector<Poller::Ready> ready;
  ASSERT_FALSE(poller.Set(aRead.Get(), kReadable).Failed());
  ASSERT_FALSE(poller.Set(bRead.Get(), kReadable).Failed());
  ASSERT_FALSE(poller.Wait(0, &ready).Failed());
  EXPECT_TRUE(ready.empty());

  (void)!::write(bWrite.Get(), "x", 1);
  ASSERT_FALSE(poller.Wait(1000, &ready).Failed());
  ASSERT_EQ(1u, ready.size());
  EXPECT_EQ(kReadable, eventsOf(ready, bRead.Get()));

  // A changed interest; a removed descriptor is quiet though ready.
  ASSERT_FALSE(poller.Set(aWrite.Get(), kWritable).Failed());
  ASSERT_FALSE(poller.Set(aWrite.Get(), kReadable | kWritable).Failed());
  poller.Remove(bRead.Get());
  poller.Remove(bRead.Get());  // twice: nothing
  ASSERT_FALSE(poller.Wait(1000, &ready).Failed());
  ASSERT_EQ(1u, ready.size());
  EXPECT_EQ(kWritable, eventsOf(ready, aWrite.Get()));

  // The other end gone: the reader hears of it.
  poller.Remove(aWrite.Get());
  aWrite.Reset();
  ASSERT_FALSE(poller.Wait(1000, &ready).Failed());
  EXPECT_TRUE(eventsOf(ready, aRead.Get()) & kBroken);

  EXPECT_TRUE(poller.Set(-1, kReadable).Failed());
}

}  // namespace
}  // namespace norwik
