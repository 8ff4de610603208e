// Two broadband lines, end to end: the real program in a network namespace
// of its own (Linux, root) with two uplink interfaces that hold different
// public addresses, one record name on two lines, each line's record taking
// its own uplink's address; and a TTL that the plan refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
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
using testing::Sh;
using testing::WaitMs;

// Two uplinks, each a veth whose peer stays down, with its own address.
constexpr char kSetUp[] =
    "set -e; ip link set lo up\n"
    "ip link add wan0 type veth peer name wan0p; ip link set wan0 up\n"
    "ip link add wan1 type veth peer name wan1p; ip link set wan1 up\n"
    "ip addr add 11.22.33.44/24 dev wan0; ip addr add 55.66.77.88/24 dev wan1";

// The requests of `api` to `path` for record `id`.
long RequestsFor(const FakeDnspodServer& api, const std::string& path, const std::string& id) {
  long n = 0;
  for (const auto& r : api.Requests()) {
    n += r.Path == path && r.Body.find("record_id=" + id + "&") != std::string::npos;
  }
  return n;
}

// In a fresh namespace: norwik with `period` and `sections` after [common];
// `steps` once it runs, given the fake API and norwik. What `steps`
// reports, then "log:" and norwik's log.
std::string InUplinks(const std::string& sections, std::chrono::milliseconds period,
                      const std::function<std::string(FakeDnspodServer&, testing::Subprocess&)>&
                          steps) {
  return testing::InNetworkNamespace(kSetUp, [&] {
    testing::TempDir dir;
    testing::TestCertificate cert = testing::MakeTestCertificate();
    FakeDnspodServer api(cert, testing::kFakeLoginToken);
    api.SetLeastTtl(600);  // the free plan's
    api.SetZone("example.com", {{"1", "home", "A", "192.0.2.1", "电信", "600"},
                                {"2", "home", "A", "192.0.2.2", "联通", "600"},
                                {"3", "home", "A", "192.0.2.3", "境外", "600"},
                                {"4", "nas", "A", "192.0.2.4", "默认", "600"}});
    const std::string config = dir.Write(
        "norwik.ini", "[common]\nid = 12345\ntoken = fake-token\napi_url = " + api.Url() +
                          "\nverbose = true\naddress_events = true\n" + sections);
    testing::Subprocess norwik(
        testing::BuiltProgram(NORWIK_QUICK_BINARY, {"norwik", "-c", config}),
        {"SSL_CERT_FILE=" + dir.Write("ca.pem", cert.CaPem), "TZ=UTC0",
         "NORWIK_QUICK_PERIOD_MS=" + std::to_string(period.count())});
    std::string report = steps(api, norwik);
    return report + "\nlog:\n" + norwik.Stderr();
  });
}

class TwoLinesEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "making a network namespace needs root";
    if (!Sh("command -v ip >/dev/null 2>&1")) GTEST_SKIP() << "no ip command (iproute2)";
  }
};

constexpr char kTwoLines[] =
    "[domain<telecom>]\ndomain = example.com\nprefix = home\nline = 电信\nip_interface = wan0\n"
    "[domain<unicom>]\ndomain = example.com\nprefix = home\nline = 联通\nip_interface = wan1\n";

TEST_F(TwoLinesEndToEndTest, EachLineTakesItsOwnUplinksAddress) {
  const std::string report = InUplinks(kTwoLines, 60s, [](FakeDnspodServer& api,
                                                          testing::Subprocess& norwik) {
    std::string out;
    out += "first=" + std::to_string(WaitMs(
                          [&] {
                            return api.Value("example.com", "home", "A", "电信") == "11.22.33.44" &&
                                   api.Value("example.com", "home", "A", "联通") == "55.66.77.88";
                          },
                          10s));
    // The first run's lines are out; then the second uplink redials.
    WaitMs([&] { return norwik.Stderr().find("联通）") != std::string::npos; }, 5s);
    std::this_thread::sleep_for(1500ms);  // the watcher's first readings
    const long telecomBefore = RequestsFor(api, "/Record.Ddns", "1");
    Sh("ip addr flush dev wan1; ip addr add 55.66.77.99/24 dev wan1");
    out += "\nredial=" + std::to_string(WaitMs(
                             [&] {
                               return api.Value("example.com", "home", "A", "联通") ==
                                      "55.66.77.99";
                             },
                             10s));
    out += "\ntelecom=" + std::to_string(RequestsFor(api, "/Record.Ddns", "1") - telecomBefore);
    out += "\noversea=" + api.Value("example.com", "home", "A", "境外");
    WaitMs([&] { return norwik.Stderr().find("55.66.77.99") != std::string::npos; }, 5s);
    return out;
  });
  if (report.starts_with("SKIP ")) GTEST_SKIP() << report.substr(5);
  auto field = [&](const std::string& key) {
    const size_t at = report.find(key + "=");
    return at == std::string::npos ? "" : report.substr(at + key.size() + 1,
                                                        report.find('\n', at) - at - key.size() - 1);
  };
  EXPECT_GE(std::stoll("0" + field("first")), 0) << report;
  EXPECT_NE("-1", field("first")) << report;
  const long long redial = std::stoll("0" + field("redial"));
  EXPECT_GT(redial, 0) << report;
  // The settle time and a run: 2 s natively; an emulator or the sanitizers
  // run it several times slower, still far from the next tick.
  EXPECT_LT(redial, testing::RunsNatively() ? 2000 : 10000)
      << "within seconds of the address, not at the next tick\n"
      << report;
  EXPECT_EQ("0", field("telecom")) << "the first uplink's record left alone\n" << report;
  EXPECT_EQ("192.0.2.3", field("oversea")) << "a line no entry names is never touched\n" << report;
  for (const char* line : {"公网IP：11.22.33.44，域名记录：home.example.com（电信），刷新成功",
                           "公网IP：55.66.77.88，域名记录：home.example.com（联通），刷新成功",
                           "公网IP：55.66.77.99，域名记录：home.example.com（联通），刷新成功"}) {
    EXPECT_NE(std::string::npos, report.find(line)) << line << "\n" << report;
  }
}

// A TTL below the plan's least: refused, its reason said, and the entry
// tried again at growing gaps, not at every tick.
TEST_F(TwoLinesEndToEndTest, ATtlThePlanRefusesIsSaidAndBacksOff) {
  constexpr auto kPeriod = 500ms;
  const std::string report = InUplinks(
      "[domain<nas>]\ndomain = example.com\nprefix = nas\nttl = 60\nip_interface = wan0\n",
      kPeriod, [&](FakeDnspodServer& api, testing::Subprocess&) {
        std::this_thread::sleep_for(16 * kPeriod);
        return "attempts=" + std::to_string(RequestsFor(api, "/Record.Ddns", "4")) +
               "\nvalue=" + api.Value("example.com", "nas");
      });
  if (report.starts_with("SKIP ")) GTEST_SKIP() << report.substr(5);
  // Tried at ticks 0, 1, 3, 7 and 15 at most: five tries in sixteen ticks.
  const size_t at = report.find("attempts=");
  ASSERT_NE(std::string::npos, at) << report;
  const long attempts = std::stol(report.substr(at + 9));
  EXPECT_GE(attempts, 3) << report;
  EXPECT_LE(attempts, 5) << report;
  EXPECT_NE(std::string::npos, report.find("value=192.0.2.4")) << report;
  EXPECT_NE(std::string::npos,
            report.find("域名记录：nas.example.com，原因：DNSPod 32：记录的TTL值超出了限制；ttl = "
                        "60 is below what this DNSPod plan allows (the free plan's least is 600)"))
      << report;
}

}  // namespace
}  // namespace norwik
