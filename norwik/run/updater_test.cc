#include "norwik/run/updater.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "norwik/base/lan_host.h"
#include "norwik/os/loop.h"
#include "norwik/run/log_reporter.h"
#include "norwik/testing/await.h"
#include "norwik/testing/fake_source.h"
#include "norwik/testing/labels.h"
#include "norwik/testing/log_lines.h"

namespace norwik {
namespace {

using namespace std::chrono;
using Lines = std::vector<std::string>;

// A provider whose answer per record ("prefix.domain", "prefix.domain/AAAA")
// the test sets; it records each call ("prefix.domain=value") and keeps the
// values it set.
class FakeUpdater : public RecordUpdater {
 public:
  Task<ApiOutcome> SetRecord(const RecordSpec& record, const std::string& value) override {
    const std::string name =
        record.FullName() +
        (record.Type == RecordType::kA ? "" : std::string("/") + RecordTypeName(record.Type));
    calls_.push_back(name + "=" + value);
    ApiOutcome out;
    if (auto failure = failing_.find(name); failure != failing_.end()) {
      out = failure->second;
      co_return out;
    }
    std::string& held = values_[name];
    if (held != value) {
      out.Changed = true;
      out.OldValue = held;
      held = value;
    }
    co_return out;
  }
  // Every later call for `name` fails with `outcome`.
  void Fail(const std::string& name, std::string reason, bool accountLevel = false) {
    failing_[name] = ApiOutcome::Failure(
        accountLevel ? ApiOutcome::kAccountFailure : ApiOutcome::kEntryFailure, std::move(reason));
  }
  void Heal(const std::string& name) { failing_.erase(name); }
  // The record changes behind norwik's back.
  void SetValue(const std::string& name, const std::string& value) { values_[name] = value; }
  Lines TakeCalls() { return std::exchange(calls_, {}); }

 private:
  std::map<std::string, ApiOutcome> failing_;
  std::map<std::string, std::string> values_;
  Lines calls_;
};

// A provider whose every call waits until `release` is set, then answers
// `answer`; it counts the calls.
class HeldUpdater : public RecordUpdater {
 public:
  explicit HeldUpdater(Event& release, ApiOutcome answer = {})
      : release_(release), answer_(std::move(answer)) {}
  Task<ApiOutcome> SetRecord(const RecordSpec&, const std::string&) override {
    ++calls;
    co_await release_.Wait();
    co_return answer_;
  }
  int calls = 0;

 private:
  Event& release_;
  ApiOutcome answer_;
};

class UpdateRunTest : public ::testing::Test {
 protected:
  UpdateRunTest() { config_.DomainList = {{{"a.com", "home"}}, {{"b.com", "www"}}}; }

  // The run of tick `tick` with `ip` as the probe's answer (or `probeError`);
  // the lines it logged.
  Lines Run(long long tick, const std::string& ip, const std::string& probeError = "") {
    return RunFamilies(tick, {ip, probeError}, {ip, probeError});
  }

  // A probe's answer: an address, or the error.
  struct Answer {
    Answer(std::string address, std::string why = "") : ip(std::move(address)), error(std::move(why)) {}
    std::string ip;
    std::string error;
  };
  // The run of tick `tick` with an answer per family; the lines it logged.
  // The families asked are added to asked_.
  Lines RunFamilies(long long tick, Answer v4, Answer v6) {
    answers_ = {v4, v6};
    sources_.Place(config_);
    state_.Entries.resize(config_.DomainList.size());
    state_.Sources.resize(config_.Sources.size());
    testing::Await(run_.RunTick(tick));
    return std::exchange(lines_, {});
  }

  // The log's lines, verbose as config_ says when they come, and the
  // records' events in events_.
  class TestReporter : public Reporter {
   public:
    explicit TestReporter(UpdateRunTest& test) : test_(test) {}
    void ProbeFailed(const SourceSpec& source, const std::string& reason,
                     bool newReason) override {
      LogReporter(test_.log_, test_.config_.Verbose).ProbeFailed(source, reason, newReason);
    }
    void Unchanged(const SourceSpec& source, const std::string& address) override {
      LogReporter(test_.log_, test_.config_.Verbose).Unchanged(source, address);
    }
    void Record(const RecordEvent& e) override {
      LogReporter(test_.log_, test_.config_.Verbose).Record(e);
      if (!e.Failed && !e.Changed) return;  // what the on_change program hears
      test_.events_.push_back(std::string(e.Failed ? "failed " : "refreshed ") +
                              e.Record.FullName() + " " + e.Address + " previous=" + e.Previous +
                              " reason=" + FailureText(e));
    }
    void RunEnded(const UpdateState&, bool, long long) override {}

   private:
    UpdateRunTest& test_;
  };

  // An Updater of config_ with `provider` and sources that ask `probe`,
  // telling reporter_.
  Updater MakeUpdater(RecordUpdater& provider, testing::FamilyProbe probe) {
    testing::FakeSources& sources = more_.emplace_back(std::move(probe));
    sources.Place(config_);
    return Updater(config_, provider, sources.List(), reporter_);
  }

  static Task<Result<std::string>> Probed(std::string ip, std::string error) {
    if (!error.empty()) co_return {{}, Error::Failure(error)};
    co_return {ip, Error()};
  }

  static std::string Refreshed(const std::string& ip, const std::string& name) {
    return "公网IP：" + ip + "，域名记录：" + name + "，刷新成功\n";
  }
  static std::string Failed(const std::string& ip, const std::string& name) {
    return "公网IP：" + ip + "，域名记录：" + name + "，刷新失败\n";
  }
  static std::string Unchanged(const std::string& ip) { return "公网IP：" + ip + "，没有变化\n"; }

  Config config_;
  std::vector<IpFamily> asked_;
  Lines events_;  // what the runs told the on_change program
  FakeUpdater updater_;
  Lines lines_;
  Logger log_{[this](std::string_view line) { lines_.emplace_back(testing::StripTimePrefix(line)); },
              [] { return system_clock::now(); }};
  TestReporter reporter_{*this};
  std::pair<Answer, Answer> answers_{Answer(""), Answer("")};  // the probe's, per family
  testing::FakeSources sources_{[this](IpFamily family) {
    asked_.push_back(family);
    const Answer& a = family == IpFamily::kIpv6 ? answers_.second : answers_.first;
    return Probed(a.ip, a.error);
  }};
  std::deque<testing::FakeSources> more_;  // MakeUpdater's
  Updater run_{config_, updater_, sources_.List(), reporter_};
  UpdateState& state_ = run_.State();
};

TEST_F(UpdateRunTest, TellsTheObserverOfChangesAndFailuresOnly) {
  updater_.SetValue("home.a.com", "9.9.9.9");
  updater_.SetValue("www.b.com", "1.2.3.4");  // holds it already: a line, but no change
  Run(0, "1.2.3.4");
  EXPECT_EQ(Lines({"refreshed home.a.com 1.2.3.4 previous=9.9.9.9 reason="}),
            std::exchange(events_, {}));
  Run(1, "1.2.3.4");  // unchanged
  EXPECT_TRUE(events_.empty());
  updater_.Fail("www.b.com", "DNSPod 8：x");
  Run(2, "5.6.7.8");
  EXPECT_EQ(Lines({"refreshed home.a.com 5.6.7.8 previous=1.2.3.4 reason=",
                   "failed www.b.com 5.6.7.8 previous= reason=DNSPod 8：x，30 秒后重试"}),
            std::exchange(events_, {}));
  // An account-level failure tells of every record it stops.
  updater_.Fail("home.a.com", "DNSPod -1：登录失败", /*accountLevel=*/true);
  Run(3, "7.7.7.7");
  EXPECT_EQ(Lines({"failed home.a.com 7.7.7.7 previous= reason=DNSPod -1：登录失败，5 分钟后重试",
                   "failed www.b.com 7.7.7.7 previous= reason=DNSPod -1：登录失败，5 分钟后重试"}),
            events_);
}

TEST_F(UpdateRunTest, PublishesAChangeThenReportsItUnchanged) {
  EXPECT_EQ(Lines({Refreshed("1.2.3.4", "home.a.com"), Refreshed("1.2.3.4", "www.b.com")}),
            Run(0, "1.2.3.4"));
  EXPECT_EQ(Lines({"home.a.com=1.2.3.4", "www.b.com=1.2.3.4"}), updater_.TakeCalls());

  EXPECT_EQ(Lines({Unchanged("1.2.3.4")}), Run(1, "1.2.3.4"));
  EXPECT_EQ(Lines({Unchanged("1.2.3.4")}), Run(2, "1.2.3.4"));
  EXPECT_TRUE(updater_.TakeCalls().empty());

  // A change and a change back are both published.
  EXPECT_EQ(2u, Run(3, "5.6.7.8").size());
  EXPECT_EQ(2u, Run(4, "1.2.3.4").size());
  EXPECT_EQ(4u, updater_.TakeCalls().size());
}

TEST_F(UpdateRunTest, FailedProbeLogsNothingUnlessVerbose) {
  EXPECT_TRUE(Run(0, "", "Connection refused").empty());
  EXPECT_TRUE(updater_.TakeCalls().empty());

  // Verbose: the reason once per streak, again when it changes; the first
  // success afterwards logs as usual.
  config_.Verbose = true;
  state_ = UpdateState(2, 2);
  EXPECT_EQ(Lines({"获取公网IP失败，原因：Connection refused\n"}), Run(0, "", "Connection refused"));
  EXPECT_TRUE(Run(1, "", "Connection refused").empty());
  EXPECT_EQ(Lines({"获取公网IP失败，原因：ip not found\n"}), Run(2, "", "ip not found"));
  EXPECT_EQ(2u, Run(3, "1.2.3.4").size());
  EXPECT_EQ(Lines({"获取公网IP失败，原因：ip not found\n"}), Run(4, "", "ip not found"));
}

TEST_F(UpdateRunTest, EachFamilyHasItsOwnProbeAndLines) {
  config_.Verbose = true;
  config_.DomainList = {{{"a.com", "home", RecordType::kA}},
                        {{"a.com", "home", RecordType::kAaaa}},
                        {{"b.com", "www", RecordType::kAaaa}}};
  state_ = UpdateState(3, 2);
  EXPECT_EQ(Lines({Refreshed("1.2.3.4", "home.a.com"), Refreshed("240e::1", "home.a.com"),
                   Refreshed("240e::1", "www.b.com")}),
            RunFamilies(0, {"1.2.3.4"}, {"240e::1"}));
  EXPECT_EQ(Lines({"home.a.com=1.2.3.4", "home.a.com/AAAA=240e::1", "www.b.com/AAAA=240e::1"}),
            updater_.TakeCalls());
  EXPECT_EQ((std::vector<IpFamily>{IpFamily::kIpv4, IpFamily::kIpv6}), asked_);

  // Each family says it holds on its own line.
  EXPECT_EQ(Lines({Unchanged("1.2.3.4"), Unchanged("240e::1")}),
            RunFamilies(1, {"1.2.3.4"}, {"240e::1"}));

  // The IPv4 probe failing does not keep the IPv6 change back, nor the
  // other way round; each says why once per streak of its own.
  EXPECT_EQ(Lines({"获取公网IP失败，原因：Connection refused\n", Refreshed("240e::2", "home.a.com"),
                   Refreshed("240e::2", "www.b.com")}),
            RunFamilies(2, {"", "Connection refused"}, {"240e::2"}));
  const std::string wrongFamily = "not an IPv6 address: 5.6.7.8";
  EXPECT_EQ(Lines({Refreshed("5.6.7.8", "home.a.com"), "获取公网IPv6失败，原因：" + wrongFamily + "\n"}),
            RunFamilies(3, {"5.6.7.8"}, {"", wrongFamily}));
  EXPECT_EQ(Lines({Unchanged("5.6.7.8")}), RunFamilies(4, {"5.6.7.8"}, {"", wrongFamily}));
  EXPECT_EQ(Lines({"获取公网IP失败，原因：Connection refused\n"}),
            RunFamilies(5, {"", "Connection refused"}, {"", wrongFamily}));
  EXPECT_EQ(Lines({"home.a.com/AAAA=240e::2", "www.b.com/AAAA=240e::2", "home.a.com=5.6.7.8"}),
            updater_.TakeCalls());
}

// An AAAA entry in a.com for a LAN host with identifier `id`.
DomainConfig HostEntry(const std::string& prefix, const std::string& id) {
  DomainConfig entry{{"a.com", prefix, RecordType::kAaaa}};
  entry.Host = ParseHostIdentifier(id).Value;
  return entry;
}

Task<Result<Ipv6Prefix>> Prefix(std::string source, int length) {
  co_return {Ipv6Prefix{*ParseIpv6Bytes(source), length}, Error()};
}

TEST_F(UpdateRunTest, LanHostsFollowThePrefix) {
  config_.Verbose = true;
  config_.DomainList = {{{"a.com", "router", RecordType::kAaaa}},
                        HostEntry("nas", "::10"),
                        HostEntry("pc", "00:11:32:12:34:56"),
                        HostEntry("cam", "::1:0:0:5")};
  // The echo answer, taken as a /64: each host in it, the router as read.
  EXPECT_EQ(Lines({Refreshed("240e:1:2:3::1", "router.a.com"),
                   Refreshed("240e:1:2:3::10", "nas.a.com"),
                   Refreshed("240e:1:2:3:211:32ff:fe12:3456", "pc.a.com"),
                   Refreshed("240e:1:2:3:1::5", "cam.a.com")}),
            RunFamilies(0, {""}, {"240e:1:2:3::1"}));
  EXPECT_EQ(Lines({"router.a.com/AAAA=240e:1:2:3::1", "nas.a.com/AAAA=240e:1:2:3::10",
                   "pc.a.com/AAAA=240e:1:2:3:211:32ff:fe12:3456",
                   "cam.a.com/AAAA=240e:1:2:3:1::5"}),
            updater_.TakeCalls());
  EXPECT_EQ(Lines({Unchanged("240e:1:2:3::1")}), RunFamilies(1, {""}, {"240e:1:2:3::1"}));
  EXPECT_TRUE(updater_.TakeCalls().empty());
  EXPECT_EQ(4u, events_.size());
  events_.clear();

  // A redial: a new prefix moves every host at once, in one run.
  EXPECT_EQ(4u, RunFamilies(2, {""}, {"240e:9:9:9::1"}).size());
  EXPECT_EQ(Lines({"refreshed nas.a.com 240e:9:9:9::10 previous=240e:1:2:3::10 reason="}),
            Lines({events_[1]}));
  updater_.TakeCalls();

  // From a /80 on the LAN side: the hosts that fit move into it; those
  // that don't fail alone, with the family's reading on the line.
  sources_.PrefixWith([] { return Prefix("240e:9:9:9:abcd::1", 80); });
  EXPECT_EQ(Lines({Refreshed("240e:9:9:9:abcd::10", "nas.a.com"),
                   Failed("240e:9:9:9::1", "pc.a.com"),
                   "域名记录：pc.a.com，原因：ip6_host 00:11:32:12:34:56 does not fit a /80 "
                   "prefix，30 秒后重试\n",
                   Failed("240e:9:9:9::1", "cam.a.com"),
                   "域名记录：cam.a.com，原因：ip6_host ::1:0:0:5 does not fit a /80 prefix，30 "
                   "秒后重试\n"}),
            RunFamilies(3, {""}, {"240e:9:9:9::1"}));
  EXPECT_EQ(Lines({"nas.a.com/AAAA=240e:9:9:9:abcd::10"}), updater_.TakeCalls());
  // Backing off like any failing entry: again at tick 4, then not before 6.
  const Lines again = RunFamilies(4, {""}, {"240e:9:9:9::1"});
  ASSERT_EQ(4u, again.size());
  EXPECT_TRUE(again[1].ends_with("，1 分钟后重试\n")) << again[1];
  EXPECT_TRUE(RunFamilies(5, {""}, {"240e:9:9:9::1"}).empty());
  EXPECT_TRUE(updater_.TakeCalls().empty());
}

// A probe that sleeps on `loop` for `after`, noting when it starts and ends.
Task<Result<std::string>> SlowProbe(EventLoop& loop, milliseconds after, std::string ip,
                                    std::vector<std::string>* events) {
  events->push_back(ip + " asked");
  co_await loop.SleepUntil(EventLoop::Clock::now() + after);
  events->push_back(ip + " answered");
  co_return {ip, Error()};
}

NORWIK_TEST_LABEL("concurrent", "UpdateRunTest.ASlowProbe*");
TEST_F(UpdateRunTest, ASlowProbeDoesNotHoldTheOtherFamilyBack) {
  EventLoop loop;
  std::vector<std::string> events;
  config_.DomainList = {{{"a.com", "home", RecordType::kA}},
                        {{"a.com", "home", RecordType::kAaaa}}};
  state_ = UpdateState(2, 2);
  testing::FamilyProbe probe = [&](IpFamily family) {
    return family == IpFamily::kIpv4 ? SlowProbe(loop, milliseconds(60), "1.2.3.4", &events)
                                     : SlowProbe(loop, milliseconds(5), "240e::1", &events);
  };
  Updater run = MakeUpdater(updater_, probe);
  ASSERT_FALSE(loop.RunUntilDone(run.RunTick(0)).Failed());
  EXPECT_EQ((std::vector<std::string>{"1.2.3.4 asked", "240e::1 asked", "240e::1 answered",
                                      "1.2.3.4 answered"}),
            events);
  // The records are still set a family at a time, IPv4 first.
  EXPECT_EQ(Lines({Refreshed("1.2.3.4", "home.a.com"), Refreshed("240e::1", "home.a.com")}),
            lines_);
}

// Two uplinks, each an IPv4 source of its own: one probe each a run, each
// entry its own source's address, an unchanged line per source, and a run
// of one source that asks about its entries alone.
TEST_F(UpdateRunTest, EachSourceHasItsOwnProbeEntriesAndLines) {
  config_.DomainList = {{{"a.com", "home"}, std::nullopt, 0},
                        {{"a.com", "nas"}, std::nullopt, 1},
                        {{"b.com", "home"}, std::nullopt, 1}};
  config_.Sources = {{.Interface = "ppp0", .Index = 0}, {.Interface = "ppp1", .Index = 1}};
  std::map<std::string, std::string> at{{"ppp0", "1.1.1.1"}, {"ppp1", "2.2.2.2"}};
  Lines probed;
  testing::FakeSources uplinks([&](const SourceSpec& source) {
    probed.push_back(source.Interface);
    return Probed(at[source.Interface], "");
  });
  uplinks.Fit(config_);
  Updater run(config_, updater_, uplinks.List(), reporter_);
  testing::Await(run.RunTick(0));
  EXPECT_EQ(Lines({"ppp0", "ppp1"}), probed);
  EXPECT_EQ(Lines({"home.a.com=1.1.1.1", "nas.a.com=2.2.2.2", "home.b.com=2.2.2.2"}),
            updater_.TakeCalls());
  lines_.clear();
  testing::Await(run.RunTick(1));
  EXPECT_EQ(Lines({Unchanged("1.1.1.1"), Unchanged("2.2.2.2")}), std::exchange(lines_, {}));

  at["ppp1"] = "3.3.3.3";
  probed.clear();
  testing::Await(run.RunSource(1));
  EXPECT_EQ(Lines({"ppp1"}), probed);
  EXPECT_EQ(Lines({"nas.a.com=3.3.3.3", "home.b.com=3.3.3.3"}), updater_.TakeCalls());
  EXPECT_EQ("1.1.1.1", run.State().Entries[0].Published);
}

TEST_F(UpdateRunTest, OnlyFamiliesWithEntriesAreProbed) {
  // As ever, a configuration of A records asks the IPv4 probe alone.
  EXPECT_EQ(2u, RunFamilies(0, {"1.2.3.4"}, {"240e::1"}).size());
  EXPECT_EQ(std::vector<IpFamily>{IpFamily::kIpv4}, asked_);
  asked_.clear();
  config_.DomainList = {{{"a.com", "home", RecordType::kAaaa}}};
  state_ = UpdateState(1, 2);
  EXPECT_EQ(Lines({Refreshed("240e::1", "home.a.com")}), RunFamilies(0, {"1.2.3.4"}, {"240e::1"}));
  EXPECT_EQ(std::vector<IpFamily>{IpFamily::kIpv6}, asked_);
}

TEST_F(UpdateRunTest, AnAccountFailureStopsBothFamilies) {
  config_.Verbose = true;
  config_.DomainList = {{{"a.com", "home", RecordType::kA}},
                        {{"a.com", "home", RecordType::kAaaa}}};
  state_ = UpdateState(2, 2, seconds(30));
  updater_.Fail("home.a.com", "DNSPod 10002：bad token", /*accountLevel=*/true);
  EXPECT_EQ(Lines({Failed("1.2.3.4", "home.a.com"),
                   "域名记录：home.a.com，原因：DNSPod 10002：bad token，5 分钟后重试\n",
                   Failed("240e::1", "home.a.com"),
                   "域名记录：home.a.com，原因：DNSPod 10002：bad token，5 分钟后重试\n"}),
            RunFamilies(0, {"1.2.3.4"}, {"240e::1"}));
  EXPECT_EQ(Lines({"home.a.com=1.2.3.4"}), updater_.TakeCalls());
  // Paused: neither family asks the API.
  EXPECT_TRUE(RunFamilies(1, {"1.2.3.4"}, {"240e::1"}).empty());
  EXPECT_TRUE(updater_.TakeCalls().empty());
}

TEST(BackoffTest, EntryAndAccountSchedules) {
  struct Case {
    long long tick;
    int failures;
    long long wantEntry;
    long long wantAccount;
  };
  const Case kCases[] = {
      {0, 1, 1, 10},     {1, 2, 3, 21},     {3, 3, 7, 43},        {7, 4, 15, 87},
      {15, 5, 31, 135},  {31, 6, 63, 151},  {63, 7, 123, 183},    {123, 8, 183, 243},
      {0, 40, 60, 120},  {1000, 1000, 1060, 1120},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.tick) + " after " + std::to_string(c.failures));
    EXPECT_EQ(c.wantEntry, EntryRetryTick(c.tick, c.failures));
    EXPECT_EQ(c.wantAccount, AccountResumeTick(c.tick, c.failures));
  }
}

// The plan, without a loop: each rule a row.
TEST(PlanTest, SourceStep) {
  // Source 0 is IPv4's; the entries of the IPv6 source and of a second
  // IPv4 source (another uplink) never count for it.
  Config config;
  config.DomainList = {{{"a.com", "home"}},
                       {{"a.com", "home", RecordType::kAaaa}, std::nullopt, 1},
                       {{"a.com", "nas"}, std::nullopt, 2}};
  config.Sources = {{.Index = 0}, {.Family = IpFamily::kIpv6, .Index = 1}, {.Index = 2}};
  config.RecheckMinutes = 1;  // two ticks
  struct Case {
    const char* what;
    std::string published;  // the A entry's
    Result<std::string> probed;
    std::string streak;  // the source's ProbeFailure
    long long lastCheck;
    bool rechecking;
    long long tick;
    SourceStep want;
    bool wantNewReason;  // a probe failure whose reason the streak did not have
  };
  // clang-format off
  const Case kCases[] = {
      {"first run", "", {"1.2.3.4", Error()}, "", 0, false, 0, SourceStep::kUpdate, false},
      {"new address", "1.2.3.4", {"5.6.7.8", Error()}, "", 0, false, 1,
       SourceStep::kUpdate, false},
      {"unchanged", "1.2.3.4", {"1.2.3.4", Error()}, "", 0, false, 1,
       SourceStep::kUnchanged, false},
      {"re-check due", "1.2.3.4", {"1.2.3.4", Error()}, "", 0, false, 2,
       SourceStep::kRecheck, false},
      {"re-check under way", "1.2.3.4", {"1.2.3.4", Error()}, "", 0, true, 2,
       SourceStep::kUnchanged, false},
      {"re-check not yet", "1.2.3.4", {"1.2.3.4", Error()}, "", 5, false, 6,
       SourceStep::kUnchanged, false},
      {"probe fails", "", {"", Error::Failure("refused")}, "", 0, false, 0,
       SourceStep::kProbeFailed, true},
      {"same reason again", "", {"", Error::Failure("refused")}, "refused", 0, false, 1,
       SourceStep::kProbeFailed, false},
      {"another reason", "", {"", Error::Failure("timed out")}, "refused", 0, false, 1,
       SourceStep::kProbeFailed, true},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    UpdateState state(3, 3);
    state.Entries[0].Published = c.published;
    state.Sources[0].ProbeFailure = c.streak;
    state.Sources[0].LastCheckTick = c.lastCheck;
    state.Sources[0].Rechecking = c.rechecking;
    // Another source's streak and clock are its own.
    state.Sources[2].ProbeFailure = "timed out";
    state.Sources[2].Rechecking = true;
    const SourcePlan plan = PlanSource(state, config, 0, c.probed, c.tick);
    EXPECT_EQ(c.want, plan.Step);
    EXPECT_EQ(c.wantNewReason, plan.NewProbeReason);
  }
}

TEST(PlanTest, EntryStep) {
  struct Case {
    const char* what;
    UpdateState::Entry entry;
    long long accountResume;
    bool recheck;
    bool accountFailedThisRun;
    EntryStep want;
  };
  auto entry = [](std::string published, std::string failedFor, long long retry, bool inFlight) {
    UpdateState::Entry e;
    e.Published = std::move(published);
    e.FailedFor = std::move(failedFor);
    e.RetryTick = retry;
    e.InFlight = inFlight;
    return e;
  };
  const Case kCases[] = {
      {"holds", entry("9.9.9.9", "", 0, false), 0, false, false, EntryStep::kHolds},
      {"holds, re-check", entry("9.9.9.9", "", 0, false), 0, true, false, EntryStep::kSend},
      {"new", entry("1.1.1.1", "", 0, false), 0, false, false, EntryStep::kSend},
      {"in flight", entry("1.1.1.1", "", 0, true), 0, false, false, EntryStep::kInFlight},
      {"backing off", entry("", "9.9.9.9", 11, false), 0, false, false, EntryStep::kBackingOff},
      {"retry tick reached", entry("", "9.9.9.9", 10, false), 0, false, false, EntryStep::kSend},
      {"a new address ends the backoff", entry("", "8.8.8.8", 50, false), 0, false, false,
       EntryStep::kSend},
      {"credential refused in this run", entry("", "", 0, false), 0, false, true,
       EntryStep::kAccountFailedThisRun},
      {"paused", entry("", "", 0, false), 11, false, false, EntryStep::kPaused},
      {"pause over", entry("", "", 0, false), 10, false, false, EntryStep::kSend},
      {"in flight beats the pause", entry("", "", 0, true), 11, false, true, EntryStep::kInFlight},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    UpdateState state(1, 1);
    state.Entries[0] = c.entry;
    state.AccountResumeTick = c.accountResume;
    EXPECT_EQ(c.want, PlanEntry(state, 0, "9.9.9.9", 10, c.recheck, c.accountFailedThisRun));
  }
}

// Backoff and pause arithmetic, and the overlap rule: a failure of an
// attempt that began before the previous failure came in is not counted again.
TEST(PlanTest, CountingFailures) {
  UpdateState state(1, 1);
  state.LatestTick = 3;
  EXPECT_EQ(4, CountEntryFailure(state, 0, "9.9.9.9", 0));  // first: 1 tick on
  EXPECT_EQ(4, CountEntryFailure(state, 0, "9.9.9.9", 1));  // began at 1, before 3: same
  EXPECT_EQ(1, state.Entries[0].Failures);
  state.LatestTick = 4;
  EXPECT_EQ(6, CountEntryFailure(state, 0, "9.9.9.9", 4));  // second: 2 ticks on
  state.LatestTick = 6;
  EXPECT_EQ(10, CountEntryFailure(state, 0, "9.9.9.9", 6));  // third: 4
  EXPECT_EQ(7, CountEntryFailure(state, 0, "8.8.8.8", 6));   // a new address starts over
  CountSuccess(state, 0, "8.8.8.8");
  EXPECT_EQ(0, state.Entries[0].Failures);
  EXPECT_EQ("8.8.8.8", state.Entries[0].Published);

  state.LatestTick = 20;
  EXPECT_EQ(30, CountAccountFailure(state, 20));  // 10 ticks
  EXPECT_EQ(30, CountAccountFailure(state, 19));  // overlapping: once
  state.LatestTick = 30;
  EXPECT_EQ(50, CountAccountFailure(state, 30));  // 20
  EXPECT_EQ(2, state.AccountFailures);
  CountEntryFailure(state, 0, "8.8.8.8", 31);  // the login worked: the streak ends
  EXPECT_EQ(0, state.AccountFailures);
}

TEST_F(UpdateRunTest, FailingEntryBacksOffWhileTheOthersStayPublished) {
  updater_.Fail("home.a.com", "DNSPod 8：记录ID错误");
  // Tried at ticks 0, 1, 3, 7, 15: the runs between make no request and log
  // nothing for it; the entry that succeeded is not asked again.
  std::map<long long, Lines> logged;
  for (long long t = 0; t <= 15; ++t) {
    Lines lines = Run(t, "1.2.3.4");
    if (!lines.empty()) logged[t] = lines;
  }
  EXPECT_EQ((std::map<long long, Lines>{
                {0, {Failed("1.2.3.4", "home.a.com"), Refreshed("1.2.3.4", "www.b.com")}},
                {1, {Failed("1.2.3.4", "home.a.com")}},
                {3, {Failed("1.2.3.4", "home.a.com")}},
                {7, {Failed("1.2.3.4", "home.a.com")}},
                {15, {Failed("1.2.3.4", "home.a.com")}}}),
            logged);
  EXPECT_EQ(6u, updater_.TakeCalls().size());

  // A new address ends the backoff at once; so does a success.
  updater_.Heal("home.a.com");
  EXPECT_EQ(Lines({Refreshed("5.6.7.8", "home.a.com"), Refreshed("5.6.7.8", "www.b.com")}),
            Run(16, "5.6.7.8"));
  EXPECT_EQ(Lines({Unchanged("5.6.7.8")}), Run(17, "5.6.7.8"));
}

TEST_F(UpdateRunTest, AccountFailurePausesEveryRequest) {
  // With a wrong token: one request per try, every entry's line, then no
  // request at all for 10, 20, 40 ... ticks.
  config_.DomainList = {{{"a.com", "1"}}, {{"a.com", "2"}}, {{"a.com", "3"}}};
  config_.Verbose = true;
  state_ = UpdateState(3, 2, seconds(30));
  for (const char* name : {"1.a.com", "2.a.com", "3.a.com"}) {
    updater_.Fail(name, "DNSPod -1：登录失败", /*accountLevel=*/true);
  }
  std::map<long long, size_t> lineCounts;
  for (long long t = 0; t <= 40; ++t) {
    Lines lines = Run(t, "1.2.3.4");
    if (!lines.empty()) lineCounts[t] = lines.size();
    if (t == 0) {
      EXPECT_EQ(Lines({Failed("1.2.3.4", "1.a.com"),
                       "域名记录：1.a.com，原因：DNSPod -1：登录失败，5 分钟后重试\n",
                       Failed("1.2.3.4", "2.a.com"),
                       "域名记录：2.a.com，原因：DNSPod -1：登录失败，5 分钟后重试\n",
                       Failed("1.2.3.4", "3.a.com"),
                       "域名记录：3.a.com，原因：DNSPod -1：登录失败，5 分钟后重试\n"}),
                lines);
    }
  }
  EXPECT_EQ((std::map<long long, size_t>{{0, 6}, {10, 6}, {30, 6}}), lineCounts);
  EXPECT_EQ(Lines({"1.a.com=1.2.3.4", "1.a.com=1.2.3.4", "1.a.com=1.2.3.4"}),
            updater_.TakeCalls());

  // Once the first entry gets past the login, the rest follow in that run.
  for (const char* name : {"1.a.com", "2.a.com", "3.a.com"}) updater_.Heal(name);
  EXPECT_TRUE(Run(69, "1.2.3.4").empty());
  EXPECT_EQ(3u, Run(70, "1.2.3.4").size());
  EXPECT_EQ(3u, updater_.TakeCalls().size());
}

NORWIK_TEST_LABEL("concurrent", "UpdateRunTest.Overlapping*");
TEST_F(UpdateRunTest, OverlappingSlowFailuresCountOnce) {
  // A server that takes three ticks to fail. The run of tick 0 waits on it;
  // the runs of ticks 1 and 2 find the entry's request still out and leave
  // the entry alone, without a line. The failure comes in during tick 3 and
  // counts from there: the entry is next tried at tick 4.
  EventLoop loop;
  Event release(loop);
  HeldUpdater updater(release, ApiOutcome::Failure(ApiOutcome::kEntryFailure, "timed out"));
  config_.DomainList = {{{"a.com", "home"}}};
  Updater run = MakeUpdater(updater, [](IpFamily) { return Probed("1.2.3.4", ""); });
  UpdateState& state = run.State();
  for (long long t = 0; t < 3; ++t) loop.Spawn(run.RunTick(t));
  EXPECT_EQ(1, loop.LiveTasks()) << "one request for the entry at a time";
  state.LatestTick = 3;
  release.Set();
  ASSERT_FALSE(loop.Run().Failed());
  EXPECT_EQ(1, updater.calls);
  EXPECT_EQ(Lines({Failed("1.2.3.4", "home.a.com")}), lines_);
  EXPECT_EQ(1, state.Entries[0].Failures);
  EXPECT_EQ(4, state.Entries[0].RetryTick);
}

TEST_F(UpdateRunTest, VerboseReasonsNameTheCauseAndTheNextTry) {
  config_.Verbose = true;
  updater_.Fail("home.a.com", "record not found");
  EXPECT_EQ(Lines({Failed("1.2.3.4", "home.a.com"),
                   "域名记录：home.a.com，原因：record not found，30 秒后重试\n",
                   Refreshed("1.2.3.4", "www.b.com")}),
            Run(0, "1.2.3.4"));
  EXPECT_EQ(Lines({Failed("1.2.3.4", "home.a.com"),
                   "域名记录：home.a.com，原因：record not found，1 分钟后重试\n"}),
            Run(1, "1.2.3.4"));
}

// What the provider says can't forge a line of the log, nor fill it.
TEST_F(UpdateRunTest, ProviderTextCannotForgeLogLines) {
  config_.Verbose = true;
  updater_.Fail(
      "home.a.com",
      "DNSPod 8：x\n2030/01/01 00:00:00 公网IP：6.6.6.6，域名记录：home.a.com，刷新成功\x1b[2K");
  updater_.Fail("www.b.com", "DNSPod 8：" + std::string(5000, 'y'));
  Lines lines = Run(0, "1.2.3.4");
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ(
      "域名记录：home.a.com，原因：DNSPod 8：x\\x0a2030/01/01 00:00:00 公网IP：6.6.6.6，"
      "域名记录：home.a.com，刷新成功\\x1b[2K，30 秒后重试\n",
      lines[1]);
  EXPECT_LT(lines[3].size(), 400u);
  EXPECT_NE(std::string::npos, lines[3].find("y…，30 秒后重试\n")) << lines[3];
  for (const std::string& line : lines) {
    EXPECT_EQ(line.size() - 1, line.find('\n')) << "one line each: " << line;
  }
}

TEST_F(UpdateRunTest, RecheckPutsBackRecordsChangedBehindItsBack) {
  config_.Verbose = true;
  config_.RecheckMinutes = 1;  // two ticks
  EXPECT_EQ(2u, Run(0, "1.2.3.4").size());
  updater_.TakeCalls();
  EXPECT_EQ(Lines({Unchanged("1.2.3.4")}), Run(1, "1.2.3.4"));
  EXPECT_TRUE(updater_.TakeCalls().empty());

  // Due at tick 2: both verified, nothing needed: the unchanged line.
  EXPECT_EQ(Lines({Unchanged("1.2.3.4")}), Run(2, "1.2.3.4"));
  EXPECT_EQ(2u, updater_.TakeCalls().size());

  // Changed by hand: put back at the next check, with the old value shown.
  updater_.SetValue("www.b.com", "9.9.9.9");
  EXPECT_EQ(Lines({Unchanged("1.2.3.4")}), Run(3, "1.2.3.4"));
  EXPECT_EQ(Lines({Refreshed("1.2.3.4", "www.b.com"),
                   "域名记录：www.b.com，原因：记录值为 9.9.9.9，已改回\n"}),
            Run(4, "1.2.3.4"));
  EXPECT_EQ(2u, updater_.TakeCalls().size());

  // Never without the key.
  config_.RecheckMinutes = 0;
  for (long long t = 5; t < 20; ++t) EXPECT_EQ(Lines({Unchanged("1.2.3.4")}), Run(t, "1.2.3.4"));
  EXPECT_TRUE(updater_.TakeCalls().empty());
}

TEST_F(UpdateRunTest, IdenticalEntriesAreSetTwice) {
  config_.DomainList = {{{"a.com", "home"}}, {{"a.com", "home"}}};
  EXPECT_EQ(2u, Run(0, "1.2.3.4").size());
  EXPECT_EQ(Lines({"home.a.com=1.2.3.4", "home.a.com=1.2.3.4"}), updater_.TakeCalls());
}

TEST_F(UpdateRunTest, OverlappingRunsSendOneRequestPerEntry) {
  // Two runs of a new address on one loop: the second finds the first's
  // request for the first entry still out and passes over it without a
  // line, but sets the second entry, which nobody is setting.
  EventLoop loop;
  Event release(loop);
  HeldUpdater updater(release);
  config_.DomainList = {{{"a.com", "home"}}, {{"b.com", "www"}}};
  Updater run = MakeUpdater(updater, [](IpFamily) { return Probed("9.9.9.9", ""); });
  const UpdateState& state = run.State();
  loop.Spawn(run.RunTick(0));
  loop.Spawn(run.RunTick(1));
  EXPECT_EQ(2, updater.calls);
  release.Set();
  ASSERT_FALSE(loop.Run().Failed());
  EXPECT_EQ(Lines({Refreshed("9.9.9.9", "home.a.com"), Refreshed("9.9.9.9", "www.b.com")}), lines_);
  EXPECT_EQ(2, updater.calls);
  EXPECT_EQ("9.9.9.9", state.Entries[0].Published);
  EXPECT_EQ("9.9.9.9", state.Entries[1].Published);
  EXPECT_FALSE(state.Entries[0].InFlight || state.Entries[1].InFlight);
}

}  // namespace
}  // namespace norwik
