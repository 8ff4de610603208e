// check_floor_bench: what an unchanged check costs norwik, beside its floor.
// Runs, side by side against one fake echo server on 127.0.0.1 (HTTPS, the
// test CA) and with one period:
//   - norwik (norwik_bench_period, one domain entry whose record already holds
//     the echoed address, so that every run is one GET and nothing else);
//   - floor_client: one GET on a kept TLS connection with OpenSSL alone;
//   - curl_floor_client: the same with one kept libcurl easy handle.
// Each is sampled in a quiet moment (half a period after its request reached
// the server) once it has made `warmup` checks and again `checks` checks
// later; CPU is the growth of the sum of /proc/PID/task/*/schedstat (time on
// a CPU, nanoseconds), and the user/system split that of /proc/PID/stat.
//
//   check_floor_bench [--period-ms 200] [--checks 200] [--warmup 5] [--rounds 1]
//                     [--also PATH] [--norwik PATH] [--cpu N]
//
// --norwik runs another build of norwik_bench_period in place of this one's.
// --cpu N runs every client on CPU N alone (taskset), the servers elsewhere:
// the clients then share one core's caches and clock, which takes out much
// of the spread between rounds.
// --also runs another build of norwik_bench_period (an earlier one, say)
// beside this one, with a configuration of its own against the same servers.
// Prints a Markdown table per round: CPU per check and its ratio to the floor.
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "norwik/testing/fake_servers.h"
#include "norwik/testing/subprocess.h"
#include "norwik/testing/temp_dir.h"
#include "norwik/testing/test_cert.h"

namespace {

using namespace std::chrono;
using norwik::testing::FakeDnspodServer;
using norwik::testing::FakeEchoServer;
using norwik::testing::Subprocess;

constexpr char kAddress[] = "198.51.100.7";

struct Cpu {
  double OnCpuMs = 0;    // schedstat, all threads
  long UserTicks = 0;    // /proc/PID/stat utime
  long SystemTicks = 0;  // stime
};

Cpu readCpu(pid_t pid) {
  Cpu out;
  const std::string dir = "/proc/" + std::to_string(pid);
  for (const auto& task : std::filesystem::directory_iterator(dir + "/task")) {
    std::ifstream in(task.path() / "schedstat");
    long long ns = 0;
    if (in >> ns) out.OnCpuMs += static_cast<double>(ns) / 1e6;
  }
  std::ifstream stat(dir + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command's closing parenthesis: state is field 3,
  // utime 14 and stime 15.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int n = 3; n <= 15 && rest >> field; ++n) {
    if (n == 14) out.UserTicks = std::stol(field);
    if (n == 15) out.SystemTicks = std::stol(field);
  }
  return out;
}

struct Client {
  std::string Name;
  std::string Agent;  // how its requests are told apart at the server
  std::unique_ptr<Subprocess> Process;
  std::atomic<long> Requests{0};  // counted by the echo server's override
  Cpu Before, After;
  bool Ok = false;
};

// Waits until `client` has made `count` checks, then half a period more.
bool sampleAfter(Client& client, long count, milliseconds period, Cpu& into) {
  const auto limit = steady_clock::now() + period * (count + 20) + seconds(30);
  while (client.Requests.load() < count) {
    if (steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(2ms);
  }
  std::this_thread::sleep_for(period / 2);
  into = readCpu(client.Process->Pid());
  return true;
}

std::string cpu;                                 // set once, from --cpu
std::string norwikBinary = NORWIK_BENCH_BINARY;  // or --norwik

// `argv` run on the CPU of --cpu, when it is given.
std::unique_ptr<Subprocess> startOnCpu(const std::string& program, std::vector<std::string> argv,
                                       const std::vector<std::string>& env = {}) {
  if (cpu.empty()) return std::make_unique<Subprocess>(program, argv, env);
  argv[0] = program;
  argv.insert(argv.begin(), {"taskset", "-c", cpu});
  return std::make_unique<Subprocess>("/usr/bin/taskset", argv, env);
}

// Per client, CPU per check in each round.
std::map<std::string, std::vector<double>> perRound;

void round(const std::string& also, milliseconds period, long checks, long warmup) {
  // Before the servers: the echo server's override counts into them.
  // norwik is told by its User-Agent, the other build of it (--also) by the
  // path of its configuration's echo URL.
  std::vector<Client> clients(also.empty() ? 3 : 4);
  norwik::testing::TempDir dir;
  const norwik::testing::TestCertificate cert = norwik::testing::MakeTestCertificate();
  FakeDnspodServer api(cert, norwik::testing::kFakeLoginToken);
  FakeEchoServer echo(cert, kAddress);
  api.SetZone("example.com",
              {{"1", "@", "NS", "f1g1ns1.dnspod.net."}, {"101", "host1", "A", kAddress}});
  clients[0].Name = "norwik";
  clients[0].Agent = "norwik/";
  clients[1].Name = "floor (OpenSSL)";
  clients[1].Agent = "floor_client";
  clients[2].Name = "libcurl, one easy handle";
  clients[2].Agent = "curl_floor_client";
  if (!also.empty()) {
    clients[3].Name = "norwik (" + also + ")";
    clients[3].Agent = "/also";
  }
  // Counts each client's requests; the echo route answers them, and
  // /also as it answers /.
  echo.KeepRequests(false);
  echo.SetOverride([&clients](const httplib::Request& req, httplib::Response& res) {
    const std::string agent = req.get_header_value("User-Agent");
    if (clients.size() > 3 && req.path == "/also") {
      ++clients[3].Requests;
      res.set_content(std::string(kAddress) + "\n", "text/plain; charset=utf-8");
      return true;
    }
    for (Client& c : clients) {
      if (agent.starts_with(c.Agent)) ++c.Requests;
    }
    return false;
  });
  const std::string ca = dir.Write("ca.pem", cert.CaPem);
  auto configFor = [&](const std::string& name, const std::string& path) {
    return dir.Write(name, "[common]\nid = 12345\ntoken = fake-token\napi_url = " + api.Url() +
                               "\nip_url = " + echo.Url() + path +
                               "\n\n[domain<1>]\ndomain = example.com\nprefix = host1\n");
  };
  const std::string ms = std::to_string(period.count());
  // The clients end by themselves some checks after the last sample.
  const std::string total = std::to_string(warmup + checks + 20);
  auto startNorwik = [&](const std::string& binary, const std::string& config) {
    return startOnCpu(binary, std::vector<std::string>{"norwik", "-c", config},
                      std::vector<std::string>{"SSL_CERT_FILE=" + ca,
                                               "SSL_CERT_DIR=", "NORWIK_BENCH_PERIOD_MS=" + ms});
  };
  // Started a fraction of the period apart, so that their checks do not
  // come at the same moments and compete.
  const auto stagger = period / static_cast<long>(clients.size());
  clients[0].Process = startNorwik(norwikBinary, configFor("norwik.ini", "/"));
  std::this_thread::sleep_for(stagger);
  clients[1].Process = startOnCpu(
      NORWIK_FLOOR_CLIENT, std::vector<std::string>{"floor_client", "127.0.0.1",
                                                    std::to_string(echo.Port()), ca, ms, total});
  std::this_thread::sleep_for(stagger);
  clients[2].Process =
      startOnCpu(NORWIK_CURL_FLOOR_CLIENT,
                 std::vector<std::string>{"curl_floor_client", echo.Url() + "/", ca, ms, total});
  std::this_thread::sleep_for(stagger);
  if (!also.empty()) clients[3].Process = startNorwik(also, configFor("also.ini", "/also"));

  std::vector<std::thread> samplers;
  for (Client& c : clients) {
    samplers.emplace_back([&c, period, checks, warmup] {
      c.Ok = sampleAfter(c, warmup, period, c.Before) &&
             sampleAfter(c, warmup + checks, period, c.After);
    });
  }
  for (std::thread& t : samplers) t.join();
  clients[0].Process->Terminate();
  if (!also.empty()) clients[3].Process->Terminate();
  clients[1].Process->Wait(seconds(30));
  clients[2].Process->Wait(seconds(30));

  auto perCheck = [checks](const Client& c) {
    return (c.After.OnCpuMs - c.Before.OnCpuMs) / static_cast<double>(checks);
  };
  const double floor = perCheck(clients[1]);
  std::printf("| client | CPU per check | ratio to the floor | user / system ticks |\n");
  std::printf("|---|---|---|---|\n");
  for (const Client& c : clients) {
    if (!c.Ok) {
      std::printf("| %s | (did not make its checks: %s) | | |\n", c.Name.c_str(),
                  c.Process->Stderr().c_str());
      continue;
    }
    perRound[c.Name].push_back(perCheck(c));
    std::printf("| %s | %.3f ms | %.2f | %ld / %ld |\n", c.Name.c_str(), perCheck(c),
                perCheck(c) / floor, c.After.UserTicks - c.Before.UserTicks,
                c.After.SystemTicks - c.Before.SystemTicks);
  }
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  milliseconds period(200);
  long checks = 200;
  long warmup = 5;
  int rounds = 1;
  std::string also;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--period-ms") period = milliseconds(std::atol(argv[i + 1]));
    if (flag == "--checks") checks = std::atol(argv[i + 1]);
    if (flag == "--warmup") warmup = std::atol(argv[i + 1]);
    if (flag == "--rounds") rounds = std::atoi(argv[i + 1]);
    if (flag == "--also") also = argv[i + 1];
    if (flag == "--cpu") cpu = argv[i + 1];
    if (flag == "--norwik") norwikBinary = argv[i + 1];
  }
  std::printf("%ld checks after %ld, period %lld ms, on %ld CPUs\n\n", checks, warmup,
              static_cast<long long>(period.count()), sysconf(_SC_NPROCESSORS_ONLN));
  for (int r = 0; r < rounds; ++r) round(also, period, checks, warmup);
  if (rounds > 1) {
    auto median = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    const double floor = median(perRound["floor (OpenSSL)"]);
    std::printf(
        "Median of %d rounds:\n\n| client | CPU per check | ratio to the floor |\n|---|---|---|\n",
        rounds);
    for (const auto& [name, values] : perRound) {
      if (values.size() != static_cast<size_t>(rounds)) continue;
      std::printf("| %s | %.3f ms | %.2f |\n", name.c_str(), median(values),
                  median(values) / floor);
    }
  }
  return 0;
}
