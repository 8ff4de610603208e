// Many update runs in one process against the loopback fakes: back to back
// for a soak, and all at once for overlap.
#include <dirent.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <set>

#include "norwik/net/curl_http.h"
#include "norwik/net/probe.h"
#include "norwik/providers/table.h"
#include "norwik/run/log_reporter.h"
#include "norwik/run/updater.h"
#include "norwik/testing/fake_servers.h"
#include "norwik/testing/fake_source.h"
#include "norwik/testing/labels.h"
#include "norwik/testing/log_lines.h"
#include "norwik/testing/proc_status.h"
#include "norwik/testing/scoped_env.h"
#include "norwik/testing/temp_dir.h"
#include "norwik/testing/test_cert.h"

namespace norwik {
namespace {

using namespace std::chrono_literals;

int OpenFds() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
  ::closedir(d);
  return n - 1;  // the directory stream itself
}

class SoakTest : public ::testing::Test {
 protected:
  static Task<Result<std::string>> Probed(std::string address) { co_return {address, Error()}; }

  SoakTest() { env_.Set("SSL_CERT_FILE", dir_.Write("ca.pem", cert_.CaPem)); }

  testing::ScopedEnv env_;
  testing::TempDir dir_;
  testing::TestCertificate cert_ = testing::MakeTestCertificate();
  testing::FakeDnspodServer api_{cert_, testing::kFakeLoginToken};
  testing::FakeEchoServer echo_{cert_, "10.0.0.0"};
};

TEST_F(SoakTest, TenThousandRunsStayFlat) {
  constexpr int kRuns = 10000;
  constexpr int kWarmUp = 1000;
  api_.KeepRequests(false);
  echo_.KeepRequests(false);
  long lines = 0;
  long badLines = 0;
  Logger log(
      [&](std::string_view line) {
        ++lines;
        if (!line.ends_with("，刷新成功\n") && !line.ends_with("，没有变化\n")) ++badLines;
      },
      [] { return std::chrono::system_clock::now(); });
  const Config config =
      GetIniConfig(dir_.Write("norwik.ini", testing::FakeConfig(api_.Url(), ""))).Value;
  {
    EventLoop loop;
    CurlHttpClient http(loop);
    const std::unique_ptr<RecordUpdater> client = MakeRecordUpdater(config.Provider, http);
    const std::string ipUrl = echo_.Url() + "/";
    LogReporter logged(log, config.Verbose);
    testing::FakeSources sources(
        [&](IpFamily family) { return GetPublicNetworkIp(http, ipUrl, family); });
    sources.Fit(config);
    Updater updater(config, *client, sources.List(), logged);

    int fdsAtWarmUp = 0;
    long rssAtWarmUp = 0;
    int unpublished = 0;
    for (int i = 0; i < kRuns; ++i) {
      const std::string address = "10.0." + std::to_string(i / 10 / 256) + "." +
                                  std::to_string(i / 10 % 256);
      if (i % 10 == 0) echo_.SetAddress(address);
      ASSERT_FALSE(loop.RunUntilDone(updater.RunTick(i)).Failed());
      if (i % 10 == 0 && (api_.Value("example.com", "home") != address ||
                          api_.Value("example.com", "nas") != address)) {
        ++unpublished;
      }
      if (i + 1 == kWarmUp) {
        fdsAtWarmUp = OpenFds();
        rssAtWarmUp = testing::ProcStatusField(0, "VmRSS");
      }
    }
    const int fdGrowth = OpenFds() - fdsAtWarmUp;
    const long rssGrowth = testing::ProcStatusField(0, "VmRSS") - rssAtWarmUp;
    std::printf("soak: %d runs, %ld log lines, fds %d -> %+d, VmRSS %ld KiB -> %+ld KiB\n", kRuns,
                lines, fdsAtWarmUp, fdGrowth, rssAtWarmUp, rssGrowth);
    EXPECT_EQ(0, unpublished) << "changes not published";
    EXPECT_EQ(0, fdGrowth);
#ifndef NORWIK_SANITIZED
    EXPECT_LT(rssGrowth, 1024) << "VmRSS grew by more than 1 MiB after warm-up";
#endif
  }
  // One line per entry for each of the 1000 changes, one for every other run.
  EXPECT_EQ(1000 * 2 + 9000, lines);
  EXPECT_EQ(0, badLines);
  EXPECT_EQ(kRuns, echo_.RequestCount());
  EXPECT_EQ(1000 * 4, api_.RequestCount());
  EXPECT_EQ(1, api_.Connections());
  EXPECT_EQ(1, echo_.Connections());
}

NORWIK_TEST_LABEL("concurrent", "SoakTest.FiftyOverlappingRunsAgainstASlowApi");
TEST_F(SoakTest, FiftyOverlappingRunsAgainstASlowApi) {
  // Runs probe different addresses; the API refuses to set one of them.
  const std::vector<std::string> good = {"198.51.100.1", "198.51.100.2", "198.51.100.3"};
  const std::string bad = "198.51.100.99";
  testing::FakeDnspodServer slowApi(cert_, testing::kFakeLoginToken, 50ms);
  slowApi.SetOverride([&](const httplib::Request& req, httplib::Response& res) {
    if (req.path != "/Record.Ddns" || req.body.find("value=" + bad) == std::string::npos) {
      return false;
    }
    res.set_content(R"({"status":{"code":"8","message":"refused"}})", "text/html");
    return true;
  });
  const Config config =
      GetIniConfig(dir_.Write("norwik.ini", testing::FakeConfig(slowApi.Url(), ""))).Value;

  std::vector<std::string> lines;
  Logger log([&](std::string_view line) { lines.emplace_back(line); },
             [] { return std::chrono::system_clock::now(); });
  EventLoop loop;
  CurlHttpClient http(loop);
  const std::unique_ptr<RecordUpdater> client = MakeRecordUpdater(config.Provider, http);

  // Fifty runs under way at once on the one loop, each with its own address:
  // the k-th probe answers the k-th.
  constexpr int kRuns = 50;
  int probed = 0;
  LogReporter logged(log, config.Verbose);
  testing::FakeSources sources([&](IpFamily) {
    const int k = probed++;
    return Probed(k % 4 == 3 ? bad : good[k % 3]);
  });
  sources.Fit(config);
  Updater updater(config, *client, sources.List(), logged);
  const UpdateState& state = updater.State();
  for (int k = 0; k < kRuns; ++k) loop.Spawn(updater.RunTick(0));
  // One request per entry is out at a time: the first run waits on the
  // first entry, the second on the other, and the rest find both in flight.
  EXPECT_EQ(2, loop.LiveTasks()) << "one request per entry at a time";
  ASSERT_FALSE(loop.Run().Failed());
  EXPECT_EQ(kRuns, probed);

  std::set<std::string> allowed;
  for (const std::string& a : good) {
    allowed.insert(FormatMessage(kUnchangedFormat, {a}));
    for (const char* prefix : {"home", "nas"}) {
      allowed.insert(FormatMessage(kRefreshedFormat, {a, std::string(prefix) + ".example.com"}));
    }
  }
  for (const char* prefix : {"home", "nas"}) {
    allowed.insert(FormatMessage(kFailedFormat, {bad, std::string(prefix) + ".example.com"}));
  }
  // Runs that found an entry in flight, or whose address it already failed
  // with in this tick (backoff), skip it: fewer lines than runs, but at least
  // one per entry.
  ASSERT_GE(lines.size(), config.DomainList.size());
  for (const std::string& line : lines) {
    EXPECT_EQ(1u, allowed.count(testing::StripTimePrefix(line))) << line;  // whole, never mixed
  }
  for (const UpdateState::Entry& e : state.Entries) {
    EXPECT_TRUE(std::find(good.begin(), good.end(), e.Published) != good.end()) << e.Published;
  }
}

}  // namespace
}  // namespace norwik
