/*
 * Runs UpdateDdnsRecord against a scripted probe and a fake provider, then checks the lines logged
 * and the calls the provider received. The fixture keeps config_ and last_ across the runs of one
 * test, so a later run starts from what earlier ones left and the order of runs matters. Run() and
 * TakeCalls() empty what they return, so an expectation sees only what came in since the previous
 * drain. The overlap test spawns its runs on its own loop instead, because Run() waits for one to
 * end.
 */
#include "norwik/update.h"

#include <gtest/gtest.h>

#include <set>

#include "norwik/loop.h"
#include "norwik/testing/await.h"
#include "norwik/testing/log_lines.h"

namespace norwik {
namespace {

using namespace std::chrono;

// A provider whose answer per record ("prefix.domain") the test sets; it
// records each call.
class FakeUpdater : public RecordUpdater {
 public:
  Task<Error> SetDdnsRecord(const std::string& domain, const std::string& subDomain,
                            const std::string& value) override {
    std::string name = subDomain + "." + domain;
    calls_.push_back(name + "=" + value);
    co_return failing_.count(name) ? Error::Failure("refused") : Error();
  }
  void SetFailing(const std::string& name, bool fail) {
    if (fail) {
      failing_.insert(name);
    } else {
      failing_.erase(name);
    }
  }
  std::vector<std::string> TakeCalls() { return std::exchange(calls_, {}); }

 private:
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
    AddressProbe probe = [ip]() { return Probed(ip); };
    testing::Await(UpdateDdnsRecord(updater_, config_, probe, last_, log_));
    return std::exchange(lines_, {});
  }

  // The probe's answer: `ip`, or a refused connection when empty.
  static Task<Result<std::string>> Probed(std::string ip) {
    // The parameter is taken by value, so the coroutine frame holds its own copy across
    // suspensions.
    if (ip.empty()) co_return {{}, Error::Failure("Connection refused")};
    co_return {ip, Error()};
  }

  Config config_;
  FakeUpdater updater_;
  LastPublicIp last_;
  std::vector<std::string> lines_;
  // Declared after lines_, which the sink appends to, so the logger is destroyed first. Stripping
  // the time prefix keeps the expected text independent of the clock.
  Logger log_{[this](std::string_view line) { lines_.emplace_back(testing::StripTimePrefix(line)); },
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
  // The same lines must come again, since an address that no entry accepted must not count as
  // published.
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
  // Nothing drained the calls between the two runs: two entries times two runs, refusals included.
  EXPECT_EQ(4u, updater_.TakeCalls().size());

  updater_.SetFailing("home.a.com", false);
  EXPECT_EQ(2u, Run("1.2.3.4").size());
  EXPECT_EQ("1.2.3.4", last_.Get());
  EXPECT_EQ(Lines({"公网IP：1.2.3.4，没有变化\n"}), Run("1.2.3.4"));
}

TEST_F(UpdateRunTest, IdenticalEntriesAreSetTwice) {
  config_.DomainList = {{"a.com", "home"}, {"a.com", "home"}};
  EXPECT_EQ(2u, Run("1.2.3.4").size());
  // Duplicates are not merged: each list position gets its own call.
  EXPECT_EQ(Lines({"home.a.com=1.2.3.4", "home.a.com=1.2.3.4"}), updater_.TakeCalls());
}

TEST_F(UpdateRunTest, OverlappingRunsBothPublish) {
  // Two runs of a new address on one loop: each waits inside its first update
  // until both are there, so neither has stored the address when the other
  // compares.
  class BarrierUpdater : public RecordUpdater {
   public:
    explicit BarrierUpdater(EventLoop& loop) : loop_(loop) {}
    Task<Error> SetDdnsRecord(const std::string&, const std::string&, const std::string&) override {
      // Counted before the wait, so the second call releases the first. With a single run the wait
      // would never end.
      ++calls;
      while (calls < 2) co_await loop_.SleepUntil(EventLoop::Clock::now() + milliseconds(1));
      co_return Error();
    }
    int calls = 0;

   private:
    EventLoop& loop_;
  };
  EventLoop loop;
  BarrierUpdater updater(loop);
  config_.DomainList = {{"a.com", "home"}};
  AddressProbe probe = [] { return Probed("9.9.9.9"); };
  // Both runs hold references to these locals, which therefore have to live until loop.Run()
  // returns.
  loop.Spawn(UpdateDdnsRecord(updater, config_, probe, last_, log_));
  loop.Spawn(UpdateDdnsRecord(updater, config_, probe, last_, log_));
  loop.Run();
  // Two copies of one line, one from each run.
  EXPECT_EQ(Lines(2, "公网IP：9.9.9.9，域名记录：home.a.com，刷新成功\n"), lines_);
  EXPECT_EQ(2, updater.calls);
  EXPECT_EQ("9.9.9.9", last_.Get());
}

}  // namespace
}  // namespace norwik
