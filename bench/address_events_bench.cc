// address_events_bench: what [common] address_events costs and gains, with
// the real program in a network namespace of its own (Linux, root) on a
// veth, against the loopback fakes; the period is 10 minutes, so that every
// publication measured comes from an event.
//   latency: from `ip addr add` to the request that publishes the address,
//            over 20 changes a series, 6 s apart (past the 5 s spacing):
//            IPv4 and IPv6 with an interface source, IPv4 with echo
//            endpoints (the echo moves with the interface);
//   storm:   1,000 additions and removals in 10 s on the watched interface:
//            the runs and requests they caused, and the CPU spent;
//   refresh: lifetime renewals of the published address: requests caused,
//            CPU per event.
// Prints a Markdown table. Takes about five minutes.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "norwik/testing/fake_servers.h"
#include "norwik/testing/netns.h"
#include "norwik/testing/subprocess.h"
#include "norwik/testing/temp_dir.h"
#include "norwik/testing/test_cert.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using norwik::testing::FakeDnspodServer;
using norwik::testing::FakeEchoServer;

constexpr int kChanges = 20;

void sh(const std::string& command) {
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto start = Clock::now();
  while (!done()) {
    if (Clock::now() - start > limit) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// CPU time the process has had, in nanoseconds (its one thread).
long long cpuNs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = 0;
  in >> ns;
  return ns;
}

long publications(const FakeDnspodServer& api) {
  long n = 0;
  for (const auto& r : api.Requests()) n += r.Path == "/Record.Ddns" || r.Path == "/Record.Modify";
  return n;
}

// The arrival of the first request after `since` that publishes a record
// of the type (AAAA with `v6`).
Clock::time_point firstPublication(const FakeDnspodServer& api, Clock::time_point since, bool v6) {
  for (const auto& r : api.Requests()) {
    if ((r.Path == "/Record.Ddns" || r.Path == "/Record.Modify") && r.Arrived >= since &&
        (r.Body.find("record_type=AAAA") != std::string::npos) == v6) {
      return r.Arrived;
    }
  }
  return Clock::time_point::max();
}

std::string medianAndWorst(std::vector<double> ms) {
  if (ms.empty()) return "none published";
  std::sort(ms.begin(), ms.end());
  char out[64];
  std::snprintf(out, sizeof out, "%.0f ms / %.0f ms", ms[ms.size() / 2], ms.back());
  return out;
}

struct Scene {
  norwik::testing::TempDir dir;
  norwik::testing::TestCertificate cert = norwik::testing::MakeTestCertificate();
  FakeDnspodServer api{cert, norwik::testing::kFakeLoginToken};
  FakeEchoServer echo{cert, "11.22.33.1"};
  std::unique_ptr<norwik::testing::Subprocess> norwik;

  void start(const std::string& common, bool v4, bool v6) {
    std::string config = "[common]\nid = 12345\ntoken = fake-token\napi_url = " + api.Url() +
                         "\nip_url = " + echo.Url() + "/\naddress_events = true\n" + common;
    if (v4) config += "\n[domain<home>]\ndomain = example.com\nprefix = home\n";
    if (v6) config += "\n[domain<home6>]\ndomain = example.com\nprefix = home\ntype = AAAA\n";
    norwik = std::make_unique<norwik::testing::Subprocess>(
        NORWIK_BENCH_BINARY, std::vector<std::string>{"norwik", "-c", dir.Write("n.ini", config)},
        std::vector<std::string>{"SSL_CERT_FILE=" + dir.Write("ca.pem", cert.CaPem), "TZ=UTC0",
                                 "NORWIK_BENCH_PERIOD_MS=600000"});
    std::this_thread::sleep_for(1500ms);  // the first run, and the first readings
  }
};

// One row per series: 20 changes of the interface's address, each published.
std::string latencyRows() {
  std::string rows;
  rows += norwik::testing::InNetworkNamespace(
      "set -e; ip link set lo up; ip link add nw0 type veth peer name nw0p; ip link set nw0 up",
      [] {
        Scene s;
        s.start("ip_interface = nw0\nip6_interface = nw0\n", true, true);
        std::vector<double> v4, v6;
        for (int i = 1; i <= kChanges; ++i) {
          const std::string a4 = "11.22.33." + std::to_string(i);
          const std::string a6 = "2409:8a00::" + std::to_string(i);
          const auto t = Clock::now();
          sh("ip addr flush dev nw0 scope global; ip addr add " + a4 + "/24 dev nw0; "
             "ip -6 addr add " + a6 + "/64 dev nw0 nodad");
          if (waitFor([&] { return s.api.Value("example.com", "home") == a4; }, 10s)) {
            v4.push_back(std::chrono::duration<double, std::milli>(
                             firstPublication(s.api, t, false) - t).count());
          }
          if (waitFor([&] { return s.api.Value("example.com", "home", "AAAA") == a6; }, 10s)) {
            v6.push_back(std::chrono::duration<double, std::milli>(
                             firstPublication(s.api, t, true) - t).count());
          }
          std::this_thread::sleep_for(6s - (Clock::now() - t));
        }
        return "| IPv4, interface source: added to published (median / worst of " +
               std::to_string(kChanges) + ") | " + medianAndWorst(v4) + " |\n" +
               "| IPv6, interface source: likewise | " + medianAndWorst(v6) + " |\n";
      });
  rows += norwik::testing::InNetworkNamespace(
      "set -e; ip link set lo up; ip link add nw0 type veth peer name nw0p; ip link set nw0 up",
      [] {
        Scene s;
        s.start("", true, false);
        std::vector<double> v4;
        for (int i = 2; i <= kChanges + 1; ++i) {
          const std::string a4 = "11.22.33." + std::to_string(i);
          s.echo.SetAddress(a4);
          const auto t = Clock::now();
          sh("ip addr flush dev nw0 scope global; ip addr add " + a4 + "/24 dev nw0");
          if (waitFor([&] { return s.api.Value("example.com", "home") == a4; }, 10s)) {
            v4.push_back(std::chrono::duration<double, std::milli>(
                             firstPublication(s.api, t, false) - t).count());
          }
          std::this_thread::sleep_for(6s - (Clock::now() - t));
        }
        return "| IPv4, echo endpoints: a new global address to published | " +
               medianAndWorst(v4) + " |\n";
      });
  return rows;
}

std::string stormAndRefreshRows() {
  return norwik::testing::InNetworkNamespace(
      "set -e; ip link set lo up; ip link add nw0 type veth peer name nw0p; ip link set nw0 up; "
      "ip addr add 11.22.33.44/24 dev nw0",
      [] {
        Scene s;
        s.start("ip_interface = nw0\n", true, false);
        waitFor([&] { return s.api.Value("example.com", "home") == "11.22.33.44"; }, 10s);
        std::this_thread::sleep_for(6s);
        const pid_t pid = s.norwik->Pid();
        char row[512];
        std::string out;

        // 1,000 events in 10 s: 500 additions and 500 removals of the
        // interface's one address, 50 of each per second.
        long before = publications(s.api);
        long long cpu = cpuNs(pid);
        const auto start = Clock::now();
        for (int i = 0; i < 10; ++i) {
          std::string batch;
          for (int j = 0; j < 50; ++j) {
            const std::string a = "11.22.34." + std::to_string((i * 50 + j) % 250 + 1);
            batch += "addr add " + a + "/32 dev nw0\naddr del " + a + "/32 dev nw0\n";
          }
          batch += "addr add 11.22.35." + std::to_string(i + 1) + "/32 dev nw0\n";
          if (i > 0) batch += "addr del 11.22.35." + std::to_string(i) + "/32 dev nw0\n";
          if (i == 0) batch += "addr del 11.22.33.44/24 dev nw0\n";
          std::ofstream(s.dir.Path() + "/batch") << batch;
          sh("ip -batch " + s.dir.Path() + "/batch");
          std::this_thread::sleep_until(start + (i + 1) * 1s);
        }
        waitFor([&] { return s.api.Value("example.com", "home") == "11.22.35.10"; }, 15s);
        std::this_thread::sleep_for(1s);
        const long stormRequests = publications(s.api) - before;
        const double stormCpuMs = (cpuNs(pid) - cpu) / 1e6;
        std::snprintf(row, sizeof row,
                      "| storm: 1,020 address events in 10 s | %ld runs (one request each), "
                      "%.1f ms of CPU, last address published |\n",
                      stormRequests, stormCpuMs);
        out += row;

        // Lifetime renewals of the published address: 200, 20 a second.
        std::this_thread::sleep_for(6s);
        before = publications(s.api);
        cpu = cpuNs(pid);
        const long long idle0 = cpuNs(pid);
        std::this_thread::sleep_for(10s);
        const double idleMs = (cpuNs(pid) - idle0) / 1e6;
        cpu = cpuNs(pid);
        const auto renew = Clock::now();
        for (int i = 0; i < 10; ++i) {
          std::string batch;
          for (int j = 0; j < 20; ++j) {
            batch += "addr change 11.22.35.10/32 dev nw0 valid_lft " + std::to_string(3600 - j) +
                     " preferred_lft 1800\n";
          }
          std::ofstream(s.dir.Path() + "/batch") << batch;
          sh("ip -batch " + s.dir.Path() + "/batch");
          std::this_thread::sleep_until(renew + (i + 1) * 1s);
        }
        std::this_thread::sleep_for(2s);
        const double renewMs = (cpuNs(pid) - cpu) / 1e6 - idleMs * 12 / 10;
        std::snprintf(row, sizeof row,
                      "| 200 lifetime renewals in 10 s | %ld requests, %.3f ms of CPU per event "
                      "(idle %.2f ms per 10 s taken off) |\n",
                      publications(s.api) - before, renewMs / 200, idleMs);
        out += row;
        return out;
      });
}

}  // namespace

// With --storm, only the storm and the renewals.
int main(int argc, char** argv) {
  if (::geteuid() != 0) {
    std::fprintf(stderr, "address_events_bench: needs root (network namespaces)\n");
    return 1;
  }
  const bool stormOnly = argc > 1 && std::string(argv[1]) == "--storm";
  std::printf("| measure | result |\n|---|---|\n");
  std::fflush(stdout);
  if (!stormOnly) std::printf("%s", latencyRows().c_str());
  std::fflush(stdout);
  std::printf("%s", stormAndRefreshRows().c_str());
  return 0;
}
