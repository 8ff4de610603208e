#include "norwik/run/address_watch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "norwik/testing/await.h"

namespace norwik {

void PrintTo(const AddressReading& r, std::ostream* os) {
  *os << "{";
  for (const std::string& a : r.Addresses) *os << a << " ";
  *os << (r.DefaultRoute ? "route}" : "no route}");
}

namespace {

using namespace std::chrono_literals;

TEST(AddressWatchTest, OnlyARealChangeToSomethingUsableCallsForARun) {
  const AddressReading none;
  const AddressReading a{{"203.0.113.7"}, true};
  const AddressReading b{{"203.0.113.8"}, true};
  const AddressReading aNoRoute{{"203.0.113.7"}, false};
  const AddressReading ab{{"203.0.113.7", "203.0.113.8"}, true};
  struct Case {
    const char* what;
    AddressReading last, now;
    bool run;
  };
  // clang-format off
  const Case kCases[] = {
      {"the first address",                       none, a,        true},
      {"a new address",                           a,    b,        true},
      {"a lifetime renewed: the same reading",    a,    a,        false},
      {"the address gone, nothing usable left",   a,    none,     false},
      {"back after a PPPoE reconnect",            none, a,        true},
      {"a second address added",                  a,    ab,       true},
      {"the default route gone",                  a,    aNoRoute, true},
      {"nothing before, nothing now",             none, none,     false},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.run, ReadingCallsForRun(c.last, c.now));
  }
}

TEST(AddressWatchTest, PacerSettlesGathersAndSpacesEventStartedRuns) {
  using T = EventPacer::Clock::time_point;
  const T t0{};
  EventPacer pacer(1s, 5s);
  // The first event: checked after the settle time.
  EXPECT_EQ(t0 + 1s, pacer.OnEvent(t0));
  // More within it: gathered into the same check.
  EXPECT_EQ(t0 + 1s, pacer.OnEvent(t0 + 200ms));
  EXPECT_EQ(t0 + 1s, pacer.OnEvent(t0 + 900ms));
  pacer.Checked(t0 + 1s, /*ran=*/true);
  EXPECT_FALSE(pacer.Due());
  // An event right after a run: its check waits for the spacing.
  EXPECT_EQ(t0 + 6s, pacer.OnEvent(t0 + 2s));
  pacer.Checked(t0 + 6s, /*ran=*/false);
  // A check that started nothing does not count: the next event settles only.
  EXPECT_EQ(t0 + 7s + 1s, pacer.OnEvent(t0 + 7s));
  pacer.Checked(t0 + 8s, /*ran=*/true);
  // After a quiet spell as long as the spacing, no delay beyond the settle.
  EXPECT_EQ(t0 + 13s + 1s, pacer.OnEvent(t0 + 13s));
}

TEST(AddressWatchTest, AStormStartsAtMostOneRunPerSpacing) {
  // 1,000 events in 10 s, each check finding a new address: the runs are
  // 5 s apart at most twice in those 10 s, plus the first.
  using T = EventPacer::Clock::time_point;
  EventPacer pacer(1s, 5s);
  int runs = 0;
  T last{};
  for (int i = 0; i < 1000; ++i) {
    const T now = T{} + i * 10ms;
    pacer.OnEvent(now);
    if (pacer.Due() && *pacer.Due() <= now) {
      EXPECT_TRUE(runs == 0 || now - last >= 5s);
      last = now;
      pacer.Checked(now, /*ran=*/true);
      ++runs;
    }
  }
  EXPECT_LE(runs, 3);
  EXPECT_GE(runs, 2);
}


// An AddressWatcher over fakes: readings set by the test, runs recorded.
// Three sources: an IPv4 uplink (0), IPv6 (1), a second IPv4 uplink (2).
class WatcherTest : public ::testing::Test {
 protected:
  WatcherTest() {
    int fds[2];
    EXPECT_EQ(0, ::pipe(fds));
    quiet_ = Fd(fds[1]);
    watcher_.emplace(
        loop_, Fd(fds[0]), std::vector<IpFamily>{IpFamily::kIpv4, IpFamily::kIpv6, IpFamily::kIpv4},
        [this](size_t source) -> Task<AddressReading> { co_return reading_[source]; },
        [this](size_t source) -> Task<void> {
          runs_.push_back(source);
          co_await loop_.SleepUntil(EventLoop::Clock::now() + runLength_);
        },
        50ms, 300ms);
    loop_.Spawn(watcher_->Watch());
  }
  // Every task of the watcher ends before the loop goes.
  ~WatcherTest() override {
    watcher_->Stop();
    quiet_ = Fd();  // the socket's stand-in reads its end
    for (int i = 0; i < 100 && loop_.LiveTasks() > 0; ++i) Turn(10ms);
    EXPECT_EQ(0, loop_.LiveTasks());
  }

  // Lets the loop turn for `d`.
  void Turn(std::chrono::milliseconds d) {
    const Error stuck = loop_.RunUntilDone(
        [](EventLoop* loop, std::chrono::milliseconds length) -> Task<void> {
          co_await loop->SleepUntil(EventLoop::Clock::now() + length);
        }(&loop_, d));
    ASSERT_FALSE(stuck.Failed()) << stuck.Text();
  }
  void Event4() { watcher_->Notice({true, false, false}); }

  EventLoop loop_;
  Fd quiet_;  // the write end: the socket stays silent, Notice stands for it
  std::map<size_t, AddressReading> reading_{
      {0, {{"203.0.113.7"}, false}}, {1, {}}, {2, {{"198.51.100.7"}, false}}};
  std::chrono::milliseconds runLength_{0};
  std::vector<size_t> runs_;
  std::optional<AddressWatcher> watcher_;
};

TEST_F(WatcherTest, RunsOnlyTheSourceWhoseReadingChanged) {
  Turn(10ms);  // the first readings
  Event4();    // nothing changed: both IPv4 sources are read
  Turn(100ms);
  EXPECT_EQ(2, watcher_->Checks());
  EXPECT_TRUE(runs_.empty());

  reading_[0] = {{"203.0.113.8"}, false};
  Event4();
  Turn(30ms);
  EXPECT_TRUE(runs_.empty()) << "checked before the settle time";
  Turn(50ms);
  EXPECT_EQ(std::vector<size_t>{0}, runs_);

  // The first half of a reconnect: nothing usable, no run; the same address
  // back: nothing to publish either; a new one: a run, after the spacing.
  reading_[0] = {};
  Event4();
  Turn(400ms);
  reading_[0] = {{"203.0.113.8"}, false};
  Event4();
  Turn(100ms);
  EXPECT_EQ(1u, runs_.size());
  reading_[0] = {{"203.0.113.9"}, false};
  Event4();
  Turn(100ms);
  EXPECT_EQ(2u, runs_.size());
  EXPECT_EQ(10, watcher_->Checks());

  // An overflow: every source read again; only IPv6 changed.
  reading_[1] = {{"2409:8a00::25"}, false};
  watcher_->Notice({false, false, true});
  Turn(400ms);
  EXPECT_EQ((std::vector<size_t>{0, 0, 1}), runs_);

  // The second uplink's address moves: its source alone runs.
  reading_[2] = {{"198.51.100.8"}, false};
  Event4();
  Turn(400ms);
  EXPECT_EQ((std::vector<size_t>{0, 0, 1, 2}), runs_);
}

TEST_F(WatcherTest, AScheduledRunUnderWayHoldsTheCheckBackUntilItEnds) {
  Turn(10ms);
  bool ended = false;
  loop_.Spawn(watcher_->Tracked(
      [](EventLoop* loop, bool* done) -> Task<void> {
        co_await loop->SleepUntil(EventLoop::Clock::now() + 300ms);
        *done = true;
      }(&loop_, &ended)));
  reading_[0] = {{"203.0.113.8"}, false};
  Event4();
  Turn(200ms);
  EXPECT_EQ(0, watcher_->Checks()) << "a check beside the scheduled run";
  Turn(200ms);
  EXPECT_TRUE(ended);
  EXPECT_EQ(2, watcher_->Checks());  // both IPv4 sources
  EXPECT_EQ(std::vector<size_t>{0}, runs_);
}

TEST_F(WatcherTest, AnEventDuringARunIsCheckedAfterIt) {
  Turn(10ms);
  runLength_ = 200ms;
  reading_[0] = {{"203.0.113.8"}, false};
  Event4();
  Turn(100ms);  // the run has started
  ASSERT_EQ(1u, runs_.size());
  reading_[0] = {{"203.0.113.9"}, false};
  Event4();
  Turn(150ms);
  EXPECT_EQ(1u, runs_.size()) << "a second run beside the first";
  Turn(400ms);  // its end, then the spacing
  EXPECT_EQ(2u, runs_.size());
}

}  // namespace
}  // namespace norwik
