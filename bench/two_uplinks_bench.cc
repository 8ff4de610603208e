// two_uplinks_bench: what per-entry address sources cost, with the real
// program against the loopback fakes: two uplinks, each an echo source of its
// own (its own ip_url, as a router with ip_url_interface has), and ten
// records on each (one name on 电信 and on 联通, ten names), one zone. The
// period is one second. Reports, over ten unchanged runs, the echo requests
// each uplink's source received and the API requests made; then, after the
// second uplink's address moves, the requests that its change caused, by
// uplink. Prints a Markdown table. Takes about half a minute.
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "norwik/testing/fake_servers.h"
#include "norwik/testing/subprocess.h"
#include "norwik/testing/temp_dir.h"
#include "norwik/testing/test_cert.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using norwik::testing::FakeDnspodServer;
using norwik::testing::FakeEchoServer;

constexpr int kEntriesPerUplink = 10;
constexpr int kUnchangedRuns = 10;
constexpr auto kPeriod = 1000ms;

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The record ids of uplink `u` (0 or 1): 1..10 and 11..20.
bool ofUplink(const std::string& body, int u) {
  for (int i = 0; i < kEntriesPerUplink; ++i) {
    const int id = u * kEntriesPerUplink + i + 1;
    if (body.find("record_id=" + std::to_string(id) + "&") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

int main() {
  norwik::testing::TempDir dir;
  norwik::testing::TestCertificate cert = norwik::testing::MakeTestCertificate();
  FakeDnspodServer api(cert, norwik::testing::kFakeLoginToken);
  FakeEchoServer telecom(cert, "11.22.33.44");
  FakeEchoServer unicom(cert, "55.66.77.88");
  const FakeEchoServer* echo[] = {&telecom, &unicom};
  const char* lines[] = {"电信", "联通"};
  std::vector<FakeDnspodServer::Record> zone;
  std::string config = "[common]\nid = 12345\ntoken = fake-token\napi_url = " + api.Url() + "\n";
  for (int u = 0; u < 2; ++u) {
    for (int i = 0; i < kEntriesPerUplink; ++i) {
      const std::string name = "h" + std::to_string(i);
      zone.push_back({std::to_string(u * kEntriesPerUplink + i + 1), name, "A", "192.0.2.1",
                      lines[u], "600"});
      config += "[domain<" + name + "-" + std::to_string(u) + ">]\ndomain = example.com\nprefix = " +
                name + "\nline = " + lines[u] + "\nip_url = " + echo[u]->Url() + "/\n";
    }
  }
  api.SetZone("example.com", zone);
  norwik::testing::Subprocess norwik(
      norwik::testing::BuiltProgram(NORWIK_BENCH_BINARY,
                                    {"norwik", "-c", dir.Write("norwik.ini", config)}),
      {"SSL_CERT_FILE=" + dir.Write("ca.pem", cert.CaPem), "TZ=UTC0",
       "NORWIK_BENCH_PERIOD_MS=" + std::to_string(kPeriod.count())});
  const std::string last = "h" + std::to_string(kEntriesPerUplink - 1);
  auto published = [&](const std::string& address, int u) {
    return api.Value("example.com", last, "A", lines[u]) == address &&
           api.Value("example.com", "h0", "A", lines[u]) == address;
  };
  if (!waitFor([&] { return published("11.22.33.44", 0) && published("55.66.77.88", 1); }, 20s)) {
    std::fprintf(stderr, "no first run:\n%s\n", norwik.Stderr().c_str());
    return 1;
  }
  std::this_thread::sleep_for(kPeriod / 2);  // between ticks
  const size_t echo0 = telecom.Requests().size();
  const size_t echo1 = unicom.Requests().size();
  const size_t calls = api.Requests().size();
  std::this_thread::sleep_for(kUnchangedRuns * kPeriod);
  const size_t unchangedApi = api.Requests().size() - calls;
  const size_t probes0 = telecom.Requests().size() - echo0;
  const size_t probes1 = unicom.Requests().size() - echo1;

  const size_t beforeChange = api.Requests().size();
  unicom.SetAddress("55.66.77.99");
  if (!waitFor([&] { return published("55.66.77.99", 1); }, 10s)) {
    std::fprintf(stderr, "the change was not published:\n%s\n", norwik.Stderr().c_str());
    return 1;
  }
  std::this_thread::sleep_for(2 * kPeriod);  // anything else it would send
  long sent[2] = {0, 0};
  long lists = 0;
  const std::vector<FakeDnspodServer::Request> all = api.Requests();
  for (size_t k = beforeChange; k < all.size(); ++k) {
    if (all[k].Path == "/Record.List") ++lists;
    for (int u = 0; u < 2; ++u) sent[u] += ofUplink(all[k].Body, u);
  }
  std::printf("| | uplink 1 (电信, 10 records) | uplink 2 (联通, 10 records) |\n");
  std::printf("|---|---|---|\n");
  std::printf("| echo requests in %d unchanged runs | %zu | %zu |\n", kUnchangedRuns, probes0,
              probes1);
  std::printf("| API requests in those runs | %zu (both) | |\n", unchangedApi);
  std::printf("| changes sent after uplink 2 moved | %ld | %ld |\n", sent[0], sent[1]);
  std::printf("| Record.List requests after it moved | %ld (both) | |\n", lists);
  return 0;
}
