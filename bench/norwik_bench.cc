// norwik_bench: what norwik costs per run, measured on the real executable
// against the fake DNSPod API and echo endpoint over HTTPS on 127.0.0.1, each
// adding a fixed delay per request to stand for the round trip.
//
//   norwik_bench [--delay-ms 20] [--runs 100] [--entries 1,10,50] [--period-ms N]
//                [--store file|directory] [--data FILE]
//
// The trust store is Debian's whole bundle plus the test CA, in a file
// (SSL_CERT_FILE, the default) or a hashed directory (SSL_CERT_DIR).
//
// For each number of domain entries it runs the updater for `runs` runs, the address changing at runs 1, 21, 41, ...: requests and
//     new connections per run (counted at the servers, a connection known by
//     its client port), the changed run's time against requests x delay,
//     memory after the first and the last run, threads while idle, and the
//     time from process start to the first request;
//     and CPU time per run: the sum of the CPU time of the process's threads
//     (/proc/PID/task/*/schedstat, nanoseconds) sampled once per run, between
//     the end of one run and the start of the next; an interval in which a thread ended is left
//     out, since its time went with it.
// Prints a Markdown table; with --data, writes resident memory per run.
#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "norwik/testing/fake_servers.h"
#include "norwik/testing/proc_status.h"
#include "norwik/testing/subprocess.h"
#include "norwik/testing/temp_dir.h"
#include "norwik/testing/test_cert.h"

namespace {

enum class Store { kFile, kDirectory };
Store store = Store::kFile;  // set once, from --store

using namespace std::chrono;
using norwik::testing::FakeDnspodServer;
using norwik::testing::FakeEchoServer;
using norwik::testing::FakeHttpsServer;
using norwik::testing::Subprocess;

struct ProcStatus {
  long RssKiB = 0;
  long HwmKiB = 0;
  long Threads = 0;
  long PrivateDirtyKiB = 0;  // /proc/PID/smaps_rollup
  long PssKiB = 0;
};

long smapsRollupKiB(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field + ":")) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

ProcStatus readStatus(pid_t pid) {
  using norwik::testing::ProcStatusField;
  return {ProcStatusField(pid, "VmRSS"), ProcStatusField(pid, "VmHWM"),
          ProcStatusField(pid, "Threads"), smapsRollupKiB(pid, "Private_Dirty"),
          smapsRollupKiB(pid, "Pss")};
}

// CPU time of all live threads of `pid`, and their ids.
struct CpuSample {
  double Ms = 0;
  std::set<std::string> Threads;
};

CpuSample readCpu(pid_t pid) {
  CpuSample out;
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(task.path() / "schedstat");
    long long ns = 0;
    if (in >> ns) {
      out.Ms += static_cast<double>(ns) / 1e6;
      out.Threads.insert(task.path().filename());
    }
  }
  return out;
}

struct RunCost {
  int Requests = 0;
  int NewConnections = 0;
  double WallMs = 0;
};

// The fakes and a configuration for `entries` A records in one zone.
struct Setup {
  Setup(int entries, milliseconds delay)
      : cert(norwik::testing::MakeTestCertificate()),
        api(cert, norwik::testing::kFakeLoginToken, delay),
        echo(cert, "198.51.100.1", delay) {
    std::vector<FakeDnspodServer::Record> zone = {{"1", "@", "NS", "f1g1ns1.dnspod.net."}};
    std::string ini = "[common]\nid = 12345\ntoken = fake-token\napi_url = " + api.Url() +
                      "\nip_url = " + echo.Url() + "/\n";
    for (int i = 1; i <= entries; ++i) {
      std::string name = "host" + std::to_string(i);
      zone.push_back({std::to_string(100 + i), name, "A", "192.0.2.1"});
      ini += "\n[domain<" + std::to_string(i) + ">]\ndomain = example.com\nprefix = " + name + "\n";
    }
    api.SetZone("example.com", zone);
    config = dir.Write("norwik.ini", ini);
    // A real host's trust store plus the test CA: the system's whole bundle
    // in the file of SSL_CERT_FILE, or its hashed directory in that of
    // SSL_CERT_DIR, the way a host without either variable reads them.
    if (store == Store::kFile) {
      std::ifstream bundle("/etc/ssl/certs/ca-certificates.crt");
      std::stringstream system;
      system << bundle.rdbuf();
      caEnv = {"SSL_CERT_FILE=" + dir.Write("ca.pem", system.str() + cert.CaPem), "SSL_CERT_DIR="};
    } else {
      const std::string hashed = dir.Path() + "/certs";
      ::mkdir(hashed.c_str(), 0700);
      for (const auto& entry : std::filesystem::directory_iterator("/etc/ssl/certs")) {
        const std::string name = entry.path().filename();
        if (name.size() >= 10 && name[8] == '.' && name[9] != 'r') {
          std::filesystem::create_symlink(entry.path(), hashed + "/" + name);
        }
      }
      BIO* bio = BIO_new_mem_buf(cert.CaPem.data(), static_cast<int>(cert.CaPem.size()));
      X509* ca = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
      BIO_free(bio);
      // OpenSSL tries HASH.0, HASH.1, ... and stops at the first missing one.
      char name[32];
      for (int n = 0;; ++n) {
        std::snprintf(name, sizeof name, "certs/%08lx.%d", X509_subject_name_hash(ca), n);
        if (!std::filesystem::exists(dir.Path() + "/" + name)) break;
      }
      X509_free(ca);
      dir.Write(name, cert.CaPem);
      caEnv = {"SSL_CERT_DIR=" + hashed, "SSL_CERT_FILE="};
    }
  }

  // Echo answers: the address of run k (1-based) is given by `address`.
  void AddressPlan(std::function<std::string(long run)> address) {
    auto runs = std::make_shared<std::atomic<long>>(0);
    echo.SetOverride([runs, address](const httplib::Request&, httplib::Response& res) {
      res.set_content(address(++*runs) + "\n", "text/plain");
      return true;
    });
  }

  std::unique_ptr<Subprocess> Start(milliseconds period) {
    return std::make_unique<Subprocess>(
        NORWIK_BENCH_BINARY, std::vector<std::string>{"norwik", "-c", config},
        std::vector<std::string>{caEnv[0], caEnv[1],
                                 "NORWIK_BENCH_PERIOD_MS=" + std::to_string(period.count())});
  }

  norwik::testing::TempDir dir;
  norwik::testing::TestCertificate cert;
  FakeDnspodServer api;
  FakeEchoServer echo;
  std::string config;
  // The store's variables; the other one is set empty, which reads as
  // unset, whatever the caller's environment holds.
  std::array<std::string, 2> caEnv;
};

bool waitFor(const std::function<bool()>& done, seconds limit) {
  auto end = steady_clock::now() + limit;
  while (!done()) {
    if (steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

size_t lines(Subprocess& p) {
  std::string err = p.Stderr();
  return static_cast<size_t>(std::count(err.begin(), err.end(), '\n'));
}

struct Result {
  int entries;
  RunCost first, changed, unchanged;
  double idealChangedMs;
  ProcStatus afterFirst, afterLast;
  long idleThreads;
  double startMs;
  double cpuUnchangedMs, cpuChangedMs;
  std::vector<long> rss;
};

// Costs of run `k` (0-based) from the servers' request logs.
RunCost costOf(const std::vector<FakeHttpsServer::Request>& echoLog,
               const std::vector<FakeHttpsServer::Request>& apiLog, size_t k,
               milliseconds delay) {
  RunCost c;
  auto begin = echoLog[k].Arrived;
  auto end = k + 1 < echoLog.size() ? echoLog[k + 1].Arrived : steady_clock::time_point::max();
  std::set<int> seenEcho, seenApi;
  for (size_t i = 0; i < k; ++i) seenEcho.insert(echoLog[i].RemotePort);
  c.Requests = 1;
  c.NewConnections = seenEcho.count(echoLog[k].RemotePort) ? 0 : 1;
  auto last = begin;
  for (const auto& r : apiLog) {
    if (r.Arrived < begin) {
      seenApi.insert(r.RemotePort);
    } else if (r.Arrived < end) {
      ++c.Requests;
      if (seenApi.insert(r.RemotePort).second) ++c.NewConnections;
      last = r.Arrived;
    }
  }
  c.WallMs = duration<double, std::milli>(last + delay - begin).count();
  return c;
}

Result measure(int entries, milliseconds delay, int runs, milliseconds fixedPeriod) {
  Result out{};
  out.entries = entries;
  const int requestsChanged = 1 + 2 * entries;
  const milliseconds period =
      fixedPeriod.count() > 0
          ? fixedPeriod
          : milliseconds(std::max<long>(200, requestsChanged * delay.count() * 3 / 2 + 100));
  // The address changes at runs 1, 21, 41, ... (with few runs: at run 1 and
  // at the last one, so that a changed run is measured too).
  const long changeEvery = runs >= 21 ? 20 : runs - 1;
  auto changedEvery20 = [changeEvery](long run) {
    return "198.51.100." + std::to_string(1 + (run - 1) / changeEvery);
  };

  {  // A
    Setup s(entries, delay);
    s.AddressPlan(changedEvery20);
    auto start = steady_clock::now();
    auto p = s.Start(period);
    const size_t firstLines = static_cast<size_t>(entries);
    waitFor([&] { return lines(*p) >= firstLines; }, seconds(60));
    out.afterFirst = readStatus(p->Pid());
    CpuSample previous = readCpu(p->Pid());
    double unchangedMs = 0, changedMs = 0;
    int unchangedRuns = 0, changedRuns = 0;
    for (int k = 1; k <= runs; ++k) {
      waitFor([&] { return s.echo.RequestCount() >= k; }, seconds(60));
      // Sample when the run is done and the next not yet begun: a run takes
      // at most two thirds of the period chosen for it.
      std::this_thread::sleep_for(period * 4 / 5);
      out.rss.push_back(readStatus(p->Pid()).RssKiB);
      if (k == std::min(10, runs)) out.idleThreads = readStatus(p->Pid()).Threads;
      CpuSample now = readCpu(p->Pid());
      const bool sameThreads = std::includes(now.Threads.begin(), now.Threads.end(),
                                             previous.Threads.begin(), previous.Threads.end());
      if (k > 1 && sameThreads) {
        if ((k - 1) % changeEvery == 0) {
          changedMs += now.Ms - previous.Ms;
          ++changedRuns;
        } else {
          unchangedMs += now.Ms - previous.Ms;
          ++unchangedRuns;
        }
      }
      previous = now;
    }
    out.cpuUnchangedMs = unchangedRuns ? unchangedMs / unchangedRuns : -1;
    out.cpuChangedMs = changedRuns ? changedMs / changedRuns : -1;
    out.afterLast = readStatus(p->Pid());
    p->Terminate();
    auto echoLog = s.echo.Requests();
    auto apiLog = s.api.Requests();
    out.startMs = duration<double, std::milli>(echoLog.at(0).Arrived - start).count();
    out.first = costOf(echoLog, apiLog, 0, delay);
    out.changed = costOf(echoLog, apiLog, static_cast<size_t>(changeEvery), delay);  // run 21
    out.unchanged = costOf(echoLog, apiLog, static_cast<size_t>(std::min(9, runs - 2)), delay);
    out.idealChangedMs = static_cast<double>(out.changed.Requests * delay.count());
  }

  return out;
}

}  // namespace

int main(int argc, char** argv) {
  milliseconds delay(20);
  int runs = 100;
  std::vector<int> entries = {1, 10, 50};
  std::string dataFile;
  milliseconds period(0);  // 0: chosen per number of entries
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--delay-ms") delay = milliseconds(std::atol(argv[i + 1]));
    if (flag == "--runs") runs = std::atoi(argv[i + 1]);
    if (flag == "--data") dataFile = argv[i + 1];
    if (flag == "--period-ms") period = milliseconds(std::atol(argv[i + 1]));
    if (flag == "--store") store = std::string(argv[i + 1]) == "directory" ? Store::kDirectory : Store::kFile;
    if (flag == "--entries") {
      entries.clear();
      std::stringstream list(argv[i + 1]);
      for (std::string n; std::getline(list, n, ',');) entries.push_back(std::stoi(n));
    }
  }

  std::vector<Result> results;
  for (int n : entries) {
    std::fprintf(stderr, "measuring %d entries...\n", n);
    results.push_back(measure(n, delay, runs, period));
  }

  std::printf(
      "| entries | requests (first / changed / unchanged run) | new connections (first / changed "
      "/ unchanged) | changed run: time / ideal | VmRSS / VmHWM after run 1 | VmRSS / VmHWM after "
      "run %d | Private_Dirty / Pss after run %d | threads idle | CPU per unchanged / changed run | "
      "start to first request |\n",
      runs, runs);
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  for (const Result& r : results) {
    std::printf(
        "| %d | %d / %d / %d | %d / %d / %d | %.1f ms / %.0f ms = %.3f | %.1f / %.1f MiB | %.1f / "
        "%.1f MiB | %.2f / %.2f MiB | %ld | %.3f / %.3f ms | %.1f ms |\n",
        r.entries, r.first.Requests, r.changed.Requests, r.unchanged.Requests,
        r.first.NewConnections, r.changed.NewConnections, r.unchanged.NewConnections,
        r.changed.WallMs, r.idealChangedMs, r.changed.WallMs / r.idealChangedMs,
        r.afterFirst.RssKiB / 1024.0, r.afterFirst.HwmKiB / 1024.0, r.afterLast.RssKiB / 1024.0,
        r.afterLast.HwmKiB / 1024.0, r.afterLast.PrivateDirtyKiB / 1024.0,
        r.afterLast.PssKiB / 1024.0, r.idleThreads, r.cpuUnchangedMs, r.cpuChangedMs, r.startMs);
  }
  if (!dataFile.empty()) {
    std::ofstream data(dataFile);
    data << "# run";
    for (const Result& r : results) data << " rss_kib_" << r.entries;
    data << "\n";
    for (int k = 0; k < runs; ++k) {
      data << k + 1;
      for (const Result& r : results) data << " " << (k < static_cast<int>(r.rss.size()) ? r.rss[k] : 0);
      data << "\n";
    }
  }
  return 0;
}
