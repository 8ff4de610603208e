// norwik: keeps the DNSPod A records of the configured host names equal to the
// host's public IPv4 address.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "norwik/config.h"
#include "norwik/dnspod.h"
#include "norwik/http.h"
#include "norwik/log.h"
#include "norwik/probe.h"
#include "norwik/schedule.h"
#include "norwik/self_path.h"
#include "norwik/startup.h"

// Test and benchmark builds of this file set a shorter period, and the
// benchmark's build takes it from its environment; the shipped executable
// keeps the standard one and reads no variable for it.
#ifdef NORWIK_PERIOD_MS
constexpr std::chrono::milliseconds kPeriod{NORWIK_PERIOD_MS};
#else
constexpr std::chrono::milliseconds kPeriod = norwik::kUpdatePeriod;
#endif

std::chrono::milliseconds period() {
#ifdef NORWIK_PERIOD_FROM_ENV
  if (const char* ms = std::getenv("NORWIK_BENCH_PERIOD_MS")) {
    return std::chrono::milliseconds(std::atol(ms));
  }
#endif
  return kPeriod;
}

int main(int argc, char** argv) {
  using namespace norwik;
  std::vector<std::string> args(argv, argv + argc);

  Welcome();
  CommandLine cmd = ParseCommandLine(args, RelativeFile(kConfigFileName));
  if (!cmd.Usage.empty()) {
    (void)!::write(STDERR_FILENO, cmd.Usage.data(), cmd.Usage.size());
    return 2;
  }
  const Config config = GetIniConfig(cmd.Path);
  if (config.Empty()) return 0;

  // These live until the process is killed; runs borrow them.
  CurlHttpClient http;
  DNSPod client(config.LoginToken, config.ApiUrl, http);
  LastPublicIp lastPublicIp;
  Logger& log = Logger::Default();
  AddressProbe probe = [&] { return GetPublicNetworkIp(http, config.IpUrl); };
  auto run = [&] { UpdateDdnsRecord(client, config, probe, lastPublicIp, log); };

  PeriodicTicker ticker(period());
  RunSchedule(run, ticker, StartDetached);
  return 0;  // not reached: the ticker never ends
}
