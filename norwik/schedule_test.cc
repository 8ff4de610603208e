#include "norwik/schedule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <set>
#include <thread>

namespace norwik {
namespace {

using namespace std::chrono;

// A provider whose answer per record ("prefix.domain") the test sets; it
// records each call.
class FakeUpdater : public RecordUpdater {
 public:
  Error SetDdnsRecord(const std::string& domain, const std::string& subDomain,
                      const std::string& value) override {
    std::lock_guard lock(mu_);
    std::string name = subDomain + "." + domain;
    calls_.push_back(name + "=" + value);
    return failing_.count(name) ? Error::Failure("refused") : Error();
  }
  void SetFailing(const std::string& name, bool fail) {
    std::lock_guard lock(mu_);
    if (fail) {
      failing_.insert(name);
    } else {
      failing_.erase(name);
    }
  }
  std::vector<std::string> TakeCalls() {
    std::lock_guard lock(mu_);
    return std::exchange(calls_, {});
  }

 private:
  std::mutex mu_;
  std::set<std::string> failing_;
  std::vector<std::string> calls_;
};

class UpdateRunTest : public ::testing::Test {
 protected:
  UpdateRunTest() {
    config_.LoginToken = "1,t";
    config_.DomainList = {{"a.com", "home"}, {"b.com", "www"}};
  }

  // Runs once with `ip` as the probe's answer; returns the lines logged.
  std::vector<std::string> Run(const std::string& ip) {
    AddressProbe probe = [&]() -> Result<std::string> {
      if (ip.empty()) return {{}, Error::Failure("Connection refused")};
      return {ip, Error()};
    };
    UpdateDdnsRecord(updater_, config_, probe, last_, log_);
    std::lock_guard lock(mu_);
    return std::exchange(lines_, {});
  }

  Config config_;
  FakeUpdater updater_;
  LastPublicIp last_;
  std::mutex mu_;
  std::vector<std::string> lines_;
  Logger log_{[this](std::string_view line) {
                std::lock_guard lock(mu_);
                lines_.emplace_back(line.substr(std::string_view("YYYY/MM/DD HH:MM:SS ").size()));
              },
              [] { return system_clock::now(); }};
};

using Lines = std::vector<std::string>;

TEST_F(UpdateRunTest, PublishesAChangeThenReportsItUnchanged) {
  EXPECT_EQ(Lines({"公网IP：1.2.3.4，域名记录：home.a.com，刷新成功\n",
                   "公网IP：1.2.3.4，域名记录：www.b.com，刷新成功\n"}),
            Run("1.2.3.4"));
  EXPECT_EQ(Lines({"home.a.com=1.2.3.4", "www.b.com=1.2.3.4"}), updater_.TakeCalls());
  EXPECT_EQ("1.2.3.4", last_.Get());

  EXPECT_EQ(Lines({"公网IP：1.2.3.4，没有变化\n"}), Run("1.2.3.4"));
  EXPECT_EQ(Lines({"公网IP：1.2.3.4，没有变化\n"}), Run("1.2.3.4"));
  EXPECT_TRUE(updater_.TakeCalls().empty());

  // A change and a change back are both published.
  EXPECT_EQ(2u, Run("5.6.7.8").size());
  EXPECT_EQ(2u, Run("1.2.3.4").size());
  EXPECT_EQ(4u, updater_.TakeCalls().size());
}

TEST_F(UpdateRunTest, FailedProbeLogsNothing) {
  EXPECT_TRUE(Run("").empty());
  EXPECT_TRUE(updater_.TakeCalls().empty());
  EXPECT_EQ("", last_.Get());
}

TEST_F(UpdateRunTest, EveryEntryFailingIsTriedAgainNextRun) {
  updater_.SetFailing("home.a.com", true);
  updater_.SetFailing("www.b.com", true);
  const Lines failed = {"公网IP：1.2.3.4，域名记录：home.a.com，刷新失败\n",
                        "公网IP：1.2.3.4，域名记录：www.b.com，刷新失败\n"};
  EXPECT_EQ(failed, Run("1.2.3.4"));
  EXPECT_EQ("", last_.Get());
  EXPECT_EQ(failed, Run("1.2.3.4"));
}

TEST_F(UpdateRunTest, OneFailedEntryKeepsTheAddressUnpublished) {
  updater_.SetFailing("home.a.com", true);
  const Lines mixed = {"公网IP：1.2.3.4，域名记录：home.a.com，刷新失败\n",
                       "公网IP：1.2.3.4，域名记录：www.b.com，刷新成功\n"};
  EXPECT_EQ(mixed, Run("1.2.3.4"));
  EXPECT_EQ("", last_.Get());
  // The same address again: both entries are tried and logged again.
  EXPECT_EQ(mixed, Run("1.2.3.4"));
  EXPECT_EQ(4u, updater_.TakeCalls().size());

  updater_.SetFailing("home.a.com", false);
  EXPECT_EQ(2u, Run("1.2.3.4").size());
  EXPECT_EQ("1.2.3.4", last_.Get());
  EXPECT_EQ(Lines({"公网IP：1.2.3.4，没有变化\n"}), Run("1.2.3.4"));
}

TEST_F(UpdateRunTest, IdenticalEntriesAreSetTwice) {
  config_.DomainList = {{"a.com", "home"}, {"a.com", "home"}};
  EXPECT_EQ(2u, Run("1.2.3.4").size());
  EXPECT_EQ(Lines({"home.a.com=1.2.3.4", "home.a.com=1.2.3.4"}), updater_.TakeCalls());
}

TEST_F(UpdateRunTest, OverlappingRunsBothPublish) {
  // Two runs of a new address: neither has stored it when the other compares,
  // because each waits inside its first update until both are there.
  class BarrierUpdater : public RecordUpdater {
   public:
    Error SetDdnsRecord(const std::string&, const std::string&, const std::string&) override {
      std::unique_lock lock(mu);
      ++calls;
      cv.notify_all();
      cv.wait(lock, [&] { return calls >= 2; });
      return Error();
    }
    std::mutex mu;
    std::condition_variable cv;
    int calls = 0;
  } updater;
  config_.DomainList = {{"a.com", "home"}};
  AddressProbe probe = [] { return Result<std::string>{"9.9.9.9", Error()}; };
  std::thread a([&] { UpdateDdnsRecord(updater, config_, probe, last_, log_); });
  std::thread b([&] { UpdateDdnsRecord(updater, config_, probe, last_, log_); });
  a.join();
  b.join();
  EXPECT_EQ(Lines(2, "公网IP：9.9.9.9，域名记录：home.a.com，刷新成功\n"), lines_);
  EXPECT_EQ(2, updater.calls);
  EXPECT_EQ("9.9.9.9", last_.Get());
}

// Ticks that the test releases one at a time; ends after `limit` ticks.
class CountingTicks : public TickSource {
 public:
  explicit CountingTicks(int limit) : limit_(limit) {}
  bool WaitTick() override { return ticks_++ < limit_; }

 private:
  int limit_;
  int ticks_ = 0;
};

TEST(ScheduleTest, StartsOneRunAtOnceAndOnePerTick) {
  int started = 0;
  CountingTicks ticks(3);
  std::vector<std::thread> threads;
  std::atomic<int> ran{0};
  RunSchedule([&] { ++ran; }, ticks, [&](std::function<void()> task) {
    ++started;
    threads.emplace_back(std::move(task));
  });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(4, started);
  EXPECT_EQ(4, ran.load());
}

TEST(ScheduleTest, NeverWaitsForARun) {
  // Every run blocks until the schedule has started all of them.
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  CountingTicks ticks(4);
  std::vector<std::thread> threads;
  RunSchedule(
      [&] {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return release; });
      },
      ticks, [&](std::function<void()> task) { threads.emplace_back(std::move(task)); });
  EXPECT_EQ(5u, threads.size());
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  for (std::thread& t : threads) t.join();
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

  PeriodicTicker ticker(milliseconds(20));
  const auto start = steady_clock::now();
  ASSERT_TRUE(ticker.WaitTick());
  ASSERT_TRUE(ticker.WaitTick());
  EXPECT_GE(steady_clock::now() - start, milliseconds(40));
}

TEST(ScheduleTest, StartDetachedRunsTasksBesideEachOtherAndReusesThreads) {
  // Two tasks that each wait for the other: they run at once, on two threads.
  auto first = std::make_shared<std::promise<std::thread::id>>();
  auto second = std::make_shared<std::promise<std::thread::id>>();
  std::shared_future<std::thread::id> firstId = first->get_future().share();
  std::shared_future<std::thread::id> secondId = second->get_future().share();
  StartDetached([=] {
    first->set_value(std::this_thread::get_id());
    secondId.wait();
  });
  StartDetached([=] {
    second->set_value(std::this_thread::get_id());
    firstId.wait();
  });
  ASSERT_EQ(std::future_status::ready, firstId.wait_for(seconds(10)));
  ASSERT_EQ(std::future_status::ready, secondId.wait_for(seconds(10)));
  EXPECT_NE(firstId.get(), secondId.get());
  EXPECT_NE(std::this_thread::get_id(), firstId.get());

  // Later tasks, one after the other, find a thread waiting for them.
  std::set<std::thread::id> used;
  for (int i = 0; i < 5; ++i) {
    auto done = std::make_shared<std::promise<std::thread::id>>();
    std::future<std::thread::id> ran = done->get_future();
    StartDetached([done] { done->set_value(std::this_thread::get_id()); });
    ASSERT_EQ(std::future_status::ready, ran.wait_for(seconds(10)));
    used.insert(ran.get());
    std::this_thread::sleep_for(milliseconds(20));  // let the thread get back to waiting
  }
  EXPECT_LT(used.size(), 5u);
}

}  // namespace
}  // namespace norwik
