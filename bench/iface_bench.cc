// iface_bench: what taking an address from a local interface costs per run,
// the alternative to an echo exchange.
//
//   iface_bench [--interface NAME] [--calls 10000]
//
// Calls InterfaceAddress NAME times for each family and prints the wall and
// CPU time (getrusage: user + system) per call, and the outcome of the last
// call. Without --interface it takes the first interface that is not
// loopback. The answer needn't be an address: a refusal (no global address)
// costs the same kernel round trip.
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "norwik/net/probe.h"
#include "norwik/os/iface.h"

namespace {

double cpuMs() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

std::string firstInterface() {
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return "lo";
  std::string name = "lo";
  for (const ifaddrs* a = all; a; a = a->ifa_next) {
    if (!(a->ifa_flags & IFF_LOOPBACK)) {
      name = a->ifa_name;
      break;
    }
  }
  ::freeifaddrs(all);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  std::string name;
  long calls = 10000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--interface") name = argv[i + 1];
    if (flag == "--calls") calls = std::atol(argv[i + 1]);
  }
  if (name.empty()) name = firstInterface();

  std::printf("| interface | family | wall per call | CPU per call | last outcome |\n");
  std::printf("|---|---|---|---|---|\n");
  for (norwik::IpFamily family : {norwik::IpFamily::kIpv4, norwik::IpFamily::kIpv6}) {
    norwik::Result<std::string> last;
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuMs();
    norwik::EventLoop loop;
    for (long i = 0; i < calls; ++i) {
      last = loop.RunUntilDone(norwik::InterfaceAddress(loop, name, family)).Value;
    }
    const double cpu = cpuMs() - cpuStart;
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("| %s | %s | %.1f µs | %.1f µs | %s |\n", name.c_str(),
                norwik::FamilyName(family), wall * 1000 / calls, cpu * 1000 / calls,
                last.Err.Failed() ? last.Err.Text().c_str() : last.Value.c_str());
  }
  return 0;
}
