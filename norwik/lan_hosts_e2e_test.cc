// The real program keeping LAN hosts' AAAA records, in a network namespace of
// its own (Linux, root): br-lan holds the router's LAN prefix, nw0 its own
// address, and a redial replaces the prefix while norwik runs with a
// one-minute period.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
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

// The router's LAN side holds a /72, so that a MAC's 64-bit identifier
// does not fit it while a short suffix does.
constexpr char kSetUp[] =
    "set -e; ip link set lo up\n"
    "ip link add nw0 type veth peer name nw0p; ip link set nw0 up\n"
    "ip link add br-lan type veth peer name br-lanp; ip link set br-lan up\n"
    "ip -6 addr add 2409:8a00:ffff::7/64 dev nw0 nodad\n"
    "ip -6 addr add 2409:8a00:1:2::1/72 dev br-lan nodad";

constexpr char kConfig[] =
    "ip6_interface = nw0\nip6_prefix_interface = br-lan\naddress_events = true\nverbose = true\n"
    "[domain<router>]\ndomain = example.com\nprefix = home\ntype = AAAA\n"
    "[domain<nas>]\ndomain = example.com\nprefix = nas\ntype = AAAA\nip6_host = ::10\n"
    "[domain<cam>]\ndomain = example.com\nprefix = cam\ntype = AAAA\nip6_host = ::1:0:0:5\n"
    "[domain<pc>]\ndomain = example.com\nprefix = pc\ntype = AAAA\n"
    "ip6_host = 00:11:32:12:34:56\n";

TEST(LanHostsEndToEndTest, ARedialMovesEveryHostWithoutATick) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a network namespace needs root";
  if (std::system("command -v ip >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ip command (iproute2)";
  const std::string report = testing::InNetworkNamespace(kSetUp, [] {
    testing::TempDir dir;
    testing::TestCertificate cert = testing::MakeTestCertificate();
    FakeDnspodServer api(cert, testing::kFakeLoginToken);
    std::vector<FakeDnspodServer::Record> zone;
    int id = 1;
    for (const char* name : {"home", "nas", "cam", "pc"}) {
      zone.push_back({std::to_string(id++), name, "AAAA", "2001:db8::99"});
    }
    api.SetZone("example.com", zone);
    const std::string config =
        dir.Write("norwik.ini", "[common]\nid = 12345\ntoken = fake-token\napi_url = " + api.Url() +
                                    "\n" + kConfig);
    testing::Subprocess norwik(testing::BuiltProgram(NORWIK_QUICK_BINARY, {"norwik", "-c", config}),
                               {"SSL_CERT_FILE=" + dir.Write("ca.pem", cert.CaPem), "TZ=UTC0",
                                "NORWIK_QUICK_PERIOD_MS=60000"});
    auto value = [&](const char* name) { return api.Value("example.com", name, "AAAA"); };
    std::string out;
    if (!testing::WaitUntil(
            [&] { return norwik.Stderr().find("pc.example.com，原因") != std::string::npos; },
            10s)) {
      return "no first run\n" + norwik.Stderr();
    }
    out += "first home=" + value("home") + " nas=" + value("nas") + " cam=" + value("cam") +
           " pc=" + value("pc") + "\n";
    // The redial: the old prefix goes, a new one comes.
    const auto redial = Clock::now();
    std::system(
        "ip -6 addr del 2409:8a00:1:2::1/72 dev br-lan; "
        "ip -6 addr add 2409:8a00:5:6::1/72 dev br-lan nodad");
    const bool moved = testing::WaitUntil(
        [&] { return value("nas") == "2409:8a00:5:6::10" && value("cam") == "2409:8a00:5:6:1::5"; },
        10s);
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - redial).count();
    out += "moved=" + std::string(moved ? "yes" : "no") + " in " + std::to_string(ms) +
           " ms home=" + value("home") + " pc=" + value("pc") + "\n";
    testing::WaitUntil(
        [&] { return norwik.Stderr().find("2409:8a00:5:6:1::5") != std::string::npos; }, 5s);
    return out + "log:\n" + norwik.Stderr();
  });
  if (report.starts_with("SKIP ")) GTEST_SKIP() << report.substr(5);
  SCOPED_TRACE(report);
  EXPECT_NE(std::string::npos, report.find("first home=2409:8a00:ffff::7 nas=2409:8a00:1:2::10 "
                                           "cam=2409:8a00:1:2:1::5 pc=2001:db8::99\n"));
  // Within seconds of the redial, long before the next tick; the router's
  // own record stays on its own address.
  EXPECT_NE(std::string::npos, report.find("moved=yes")) << report;
  EXPECT_NE(std::string::npos, report.find(" home=2409:8a00:ffff::7 pc=2001:db8::99\n"));
  EXPECT_NE(std::string::npos,
            report.find("公网IP：2409:8a00:5:6::10，域名记录：nas.example.com，刷新成功"));
  // The host that does not fit fails alone, with the family's reading.
  EXPECT_NE(std::string::npos,
            report.find("公网IP：2409:8a00:ffff::7，域名记录：pc.example.com，刷新失败"));
  EXPECT_NE(std::string::npos,
            report.find("域名记录：pc.example.com，原因：ip6_host 00:11:32:12:34:56 does not fit "
                        "a /72 prefix"));
}

}  // namespace
}  // namespace norwik
