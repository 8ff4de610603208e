// lan_hosts_bench: what a redial costs when norwik keeps LAN hosts' AAAA
// records, with the real program in a network namespace of its own (Linux,
// root), a veth as br-lan and the loopback fake API (no added delay): the
// prefix on br-lan is replaced (the old address deleted, one from another
// /64 added) with 1, 10 and 50 host entries in one zone, five times each,
// with a period of 10 minutes so that every publication comes from the
// address event. Reports the time from the new address to the last host
// record published, the requests per record, and the most record changes
// (Record.Modify) that arrived in any one second. Prints a Markdown table.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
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

constexpr int kRedials = 5;

void sh(const std::string& command) {
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The address of host `i` in the /64 `prefix` ("2409:8a00:5:6").
std::string hostAddress(const std::string& prefix, int i) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "::%x", 0x100 + i);
  return prefix + suffix;
}

// The most of `times` that fall within any one second.
size_t mostInASecond(std::vector<Clock::time_point> times) {
  std::sort(times.begin(), times.end());
  size_t most = 0;
  for (size_t first = 0, last = 0; last < times.size(); ++last) {
    while (times[last] - times[first] >= 1s) ++first;
    most = std::max(most, last - first + 1);
  }
  return most;
}

// One row: `hosts` host entries through kRedials redials.
std::string measure(int hosts) {
  return norwik::testing::InNetworkNamespace(
      "set -e; ip link set lo up\n"
      "ip link add br-lan type veth peer name br-lanp; ip link set br-lan up\n"
      "ip -6 addr add 2409:8a00:0:1::1/64 dev br-lan nodad",
      [hosts] {
        norwik::testing::TempDir dir;
        norwik::testing::TestCertificate cert = norwik::testing::MakeTestCertificate();
        FakeDnspodServer api(cert, norwik::testing::kFakeLoginToken);
        std::vector<FakeDnspodServer::Record> zone;
        std::string config = "[common]\nid = 12345\ntoken = fake-token\napi_url = " + api.Url() +
                             "\nip6_prefix_interface = br-lan\naddress_events = true\n";
        for (int i = 0; i < hosts; ++i) {
          const std::string name = "h" + std::to_string(i);
          zone.push_back({std::to_string(i + 1), name, "AAAA", "2001:db8::1"});
          char id[16];
          std::snprintf(id, sizeof id, "::%x", 0x100 + i);
          config += "[domain<" + name + ">]\ndomain = example.com\nprefix = " + name +
                    "\ntype = AAAA\nip6_host = " + id + "\n";
        }
        api.SetZone("example.com", zone);
        norwik::testing::Subprocess norwik(
            norwik::testing::BuiltProgram(NORWIK_BENCH_BINARY,
                                          {"norwik", "-c", dir.Write("norwik.ini", config)}),
            {"SSL_CERT_FILE=" + dir.Write("ca.pem", cert.CaPem), "TZ=UTC0",
             "NORWIK_BENCH_PERIOD_MS=600000"});
        const std::string last = "h" + std::to_string(hosts - 1);
        auto published = [&](const std::string& prefix) {
          return api.Value("example.com", last, "AAAA") == hostAddress(prefix, hosts - 1) &&
                 api.Value("example.com", "h0", "AAAA") == hostAddress(prefix, 0);
        };
        if (!waitFor([&] { return published("2409:8a00:0:1"); }, 20s)) {
          return std::string("| ") + std::to_string(hosts) + " | no first run | | |";
        }
        std::this_thread::sleep_for(6s);  // past the events' spacing
        std::vector<long long> ms;
        size_t before = api.Requests().size();
        size_t requests = 0;
        std::vector<Clock::time_point> modifies;
        std::string old = "2409:8a00:0:1";
        for (int r = 0; r < kRedials; ++r) {
          const std::string next = "2409:8a00:" + std::to_string(r + 2) + ":1";
          const auto start = Clock::now();
          sh("ip -6 addr del " + old + "::1/64 dev br-lan; ip -6 addr add " + next +
             "::1/64 dev br-lan nodad");
          if (!waitFor([&] { return published(next); }, 30s)) {
            return std::string("| ") + std::to_string(hosts) + " | not published | | |";
          }
          ms.push_back(
              std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
          std::this_thread::sleep_for(6s);  // every request in, and past the spacing
          const std::vector<FakeDnspodServer::Request> all = api.Requests();
          for (size_t i = before; i < all.size(); ++i) {
            if (all[i].Path == "/Record.Modify") modifies.push_back(all[i].Arrived);
          }
          requests += all.size() - before;
          before = all.size();
          old = next;
        }
        std::sort(ms.begin(), ms.end());
        char row[256];
        std::snprintf(row, sizeof row, "| %d | %lld ms (%lld to %lld) | %.2f | %zu |", hosts,
                      ms[ms.size() / 2], ms.front(), ms.back(),
                      static_cast<double>(requests) / (kRedials * hosts), mostInASecond(modifies));
        return std::string(row);
      });
}

}  // namespace

int main() {
  if (::geteuid() != 0) {
    std::fprintf(stderr, "lan_hosts_bench: making a network namespace needs root\n");
    return 1;
  }
  std::printf("| host entries | new prefix to last record published: median (range) of %d | "
              "requests per record | most record changes in one second |\n|---|---|---|---|\n",
              kRedials);
  for (int hosts : {1, 10, 50}) {
    std::fflush(stdout);
    std::printf("%s\n", measure(hosts).c_str());
  }
  return 0;
}
