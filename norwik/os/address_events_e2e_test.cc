// The real program with address_events, in network namespaces of its own
// (Linux, root): addresses come and go on a veth while it runs with a
// one-minute period, and the fake API shows what it published, and when.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "norwik/testing/fake_servers.h"
#include "norwik/testing/netns.h"
#include "norwik/testing/subprocess.h"
#include "norwik/testing/temp_dir.h"
#include "norwik/testing/test_cert.h"

namespace norwik {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::FakeDnspodServer;

// nw0 is a veth whose peer stays down: without a carrier, an IPv6 address
// added without nodad stays tentative.
constexpr char kSetUp[] =
    "set -e; ip link set lo up\n"
    "ip link add nw0 type veth peer name nw0p; ip link set nw0 up";

// What a scene's steps can reach, in the namespace's child.
struct Scene {
  FakeDnspodServer& Api;
  testing::FakeEchoServer& Echo;
  testing::Subprocess& Norwik;

  // The requests that set a record so far.
  long Publications() const {
    long n = 0;
    for (const auto& r : Api.Requests()) {
      n += r.Path == "/Record.Ddns" || r.Path == "/Record.Modify";
    }
    return n;
  }
};

// In a fresh namespace: norwik with a 60 s period and `common` added to
// [common], the entry home.example.com of `type`, then `steps` once its
// first run has logged. What `steps` reports, then "log:" and norwik's log;
// or "SKIP why".
std::string InScene(const std::string& common, const std::string& type,
                    const std::function<std::string(Scene&)>& steps) {
  return testing::InNetworkNamespace(kSetUp, [&] {
    testing::TempDir dir;
    testing::TestCertificate cert = testing::MakeTestCertificate();
    FakeDnspodServer api(cert, testing::kFakeLoginToken);
    testing::FakeEchoServer echo(cert, "11.22.33.44");
    const std::string config = dir.Write(
        "norwik.ini", "[common]\nid = 12345\ntoken = fake-token\napi_url = " + api.Url() +
                          "\nip_url = " + echo.Url() + "/\nverbose = true\n" + common +
                          "\n[domain<home>]\ndomain = example.com\nprefix = home\ntype = " + type +
                          "\n");
    testing::Subprocess norwik(
        testing::BuiltProgram(NORWIK_QUICK_BINARY, {"norwik", "-c", config}),
        {"SSL_CERT_FILE=" + dir.Write("ca.pem", cert.CaPem), "TZ=UTC0",
         "NORWIK_QUICK_PERIOD_MS=60000"});
    Scene scene{api, echo, norwik};
    // The first run has ended once it said something about the record.
    if (testing::WaitMs([&] { return !norwik.Stderr().empty(); }, 10s) < 0) {
      return "no first run: " + norwik.Stderr();
    }
    std::this_thread::sleep_for(300ms);
    const auto started = Clock::now();
    std::string report = steps(scene);
    if (Clock::now() - started > 50s) report += "\nslower than the next tick";
    return report + "\nlog:\n" + norwik.Stderr();
  });
}

// `key=value` of a report; "" if absent.
std::string Field(const std::string& report, const std::string& key) {
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
  }
  return "";
}

class AddressEventsEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "making a network namespace needs root";
    if (!testing::Sh("command -v ip >/dev/null 2>&1")) GTEST_SKIP() << "no ip command (iproute2)";
  }
};

constexpr char kWatchNw0[] = "ip_interface = nw0\naddress_events = true\n";

TEST_F(AddressEventsEndToEndTest, PublishesANewIpv4AddressWithinSecondsAndIgnoresWhatChangesNothing) {
  const std::string report = InScene(kWatchNw0, "A", [](Scene& s) {
    std::string out;
    testing::Sh("ip addr add 11.22.33.44/24 dev nw0");
    out +=
        "added=" + std::to_string(testing::WaitMs(
                       [&] { return s.Api.Value("example.com", "home") == "11.22.33.44"; }, 10s));
    // Lifetimes renewed: the same usable address.
    std::this_thread::sleep_for(1500ms);
    const long before = s.Publications();
    for (int i = 0; i < 3; ++i) {
      testing::Sh("ip addr change 11.22.33.44/24 dev nw0 valid_lft 600 preferred_lft 300");
      std::this_thread::sleep_for(100ms);
    }
    // An address on another interface.
    testing::Sh("ip addr add 11.22.99.1/24 dev lo");
    std::this_thread::sleep_for(2500ms);
    out += "\nrefreshed=" + std::to_string(s.Publications() - before);
    // The interface goes and comes back under the same name, with a new index
    // and a new address.
    testing::Sh(
        "ip link del nw0; ip link add nw0 type veth peer name nw0p; ip link set nw0 up; "
        "ip addr add 11.22.33.55/24 dev nw0");
    out += "\nrecreated=" +
           std::to_string(testing::WaitMs(
               [&] { return s.Api.Value("example.com", "home") == "11.22.33.55"; }, 10s));
    // The line follows the API's reply.
    testing::WaitMs([&] { return s.Norwik.Stderr().find("11.22.33.55") != std::string::npos; }, 5s);
    return out;
  });
  if (report.starts_with("SKIP ")) GTEST_SKIP() << report.substr(5);
  const long long added = std::stoll("0" + Field(report, "added"));
  EXPECT_GT(added, 0) << report;
  EXPECT_LT(added, 4000) << "about the settle time, not the next tick\n" << report;
  EXPECT_EQ("0", Field(report, "refreshed")) << report;
  const long long recreated = std::stoll("0" + Field(report, "recreated"));
  EXPECT_GT(recreated, 0) << report;
  EXPECT_EQ(std::string::npos, report.find("slower than the next tick")) << report;
  EXPECT_NE(std::string::npos, report.find("公网IP：11.22.33.55，域名记录：home.example.com，刷新成功"))
      << report;
}

TEST_F(AddressEventsEndToEndTest, PublishesAStableIpv6AddressAndNotATentativeOne) {
  const std::string report =
      InScene("ip6_interface = nw0\naddress_events = true\n", "AAAA", [](Scene& s) {
        const std::string before = s.Api.Value("example.com", "home", "AAAA");
        testing::Sh("ip -6 addr add 2409:8a00::7/64 dev nw0");  // tentative: no carrier
        std::this_thread::sleep_for(2500ms);
        std::string out = "tentative=" + std::string(
            s.Api.Value("example.com", "home", "AAAA") == before ? "kept" : "published");
        testing::Sh("ip -6 addr add 2409:8a00::8/64 dev nw0 nodad");
        out +=
            "\nstable=" +
            std::to_string(testing::WaitMs(
                [&] { return s.Api.Value("example.com", "home", "AAAA") == "2409:8a00::8"; }, 10s));
        return out;
      });
  if (report.starts_with("SKIP ")) GTEST_SKIP() << report.substr(5);
  EXPECT_EQ("kept", Field(report, "tentative")) << report;
  const long long stable = std::stoll("0" + Field(report, "stable"));
  EXPECT_GT(stable, 0) << report;
  EXPECT_LT(stable, 4000) << report;
}

TEST_F(AddressEventsEndToEndTest, AStormStartsFewRunsAndEndsWithTheLastAddress) {
  const std::string report = InScene(kWatchNw0, "A", [](Scene& s) {
    testing::Sh("ip addr add 11.22.33.44/24 dev nw0");
    testing::WaitMs([&] { return s.Api.Value("example.com", "home") == "11.22.33.44"; }, 10s);
    std::this_thread::sleep_for(5s);  // a quiet spell
    const long before = s.Publications();
    const auto start = Clock::now();
    // 600 changes of the interface's one address.
    testing::Sh(
        "for i in $(seq 1 300); do ip addr flush dev nw0; "
        "ip addr add 11.22.34.$((i % 200 + 1))/24 dev nw0; done");
    const long long stormMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    const long long settled =
        testing::WaitMs([&] { return s.Api.Value("example.com", "home") == "11.22.34.101"; }, 15s);
    return "storm=" + std::to_string(stormMs) + "\nsettled=" + std::to_string(settled) +
           "\nruns=" + std::to_string(s.Publications() - before);
  });
  if (report.starts_with("SKIP ")) GTEST_SKIP() << report.substr(5);
  EXPECT_GE(std::stoll("0" + Field(report, "settled")), 0) << report;
  EXPECT_NE("-1", Field(report, "settled")) << report;
  // One run after the settle time, then at most one per 5 s, the last after
  // the storm.
  const long long storm = std::stoll("0" + Field(report, "storm"));
  const long runs = std::stol("0" + Field(report, "runs"));
  EXPECT_GE(runs, 1) << report;
  EXPECT_LE(runs, 2 + storm / 5000) << report;
}

TEST_F(AddressEventsEndToEndTest, EchoSourcesAreProbedWhenAGlobalAddressComes) {
  const std::string report =
      InScene("address_events = true\n", "A", [](Scene& s) {
        // The home line's address moves; the host holds the new one.
        s.Echo.SetAddress("11.22.33.45");
        testing::Sh("ip addr add 11.22.33.45/24 dev nw0");
        return "probed=" +
               std::to_string(testing::WaitMs(
                   [&] { return s.Api.Value("example.com", "home") == "11.22.33.45"; }, 10s));
      });
  if (report.starts_with("SKIP ")) GTEST_SKIP() << report.substr(5);
  const long long probed = std::stoll("0" + Field(report, "probed"));
  EXPECT_GT(probed, 0) << report;
  EXPECT_LT(probed, 4000) << report;
}

TEST_F(AddressEventsEndToEndTest, WithoutTheKeyTheNextTickFindsTheChange) {
  const std::string report = InScene("ip_interface = nw0\n", "A", [](Scene& s) {
    const long before = s.Publications();
    testing::Sh("ip addr add 11.22.33.44/24 dev nw0");
    std::this_thread::sleep_for(3s);
    return "published=" + std::to_string(s.Publications() - before);
  });
  if (report.starts_with("SKIP ")) GTEST_SKIP() << report.substr(5);
  EXPECT_EQ("0", Field(report, "published")) << report;
}

}  // namespace
}  // namespace norwik
