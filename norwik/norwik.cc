// norwik: keeps the DNSPod A records of the configured host names equal to the
// host's public IPv4 address.
#include <unistd.h>

#include <string>
#include <vector>

#include "norwik/config.h"
#include "norwik/self_path.h"
#include "norwik/startup.h"

int main(int argc, char** argv) {
  using namespace norwik;
  std::vector<std::string> args(argv, argv + argc);

  Welcome();
  CommandLine cmd = ParseCommandLine(args, RelativeFile(kConfigFileName));
  if (!cmd.Usage.empty()) {
    (void)!::write(STDERR_FILENO, cmd.Usage.data(), cmd.Usage.size());
    return 2;
  }
  Config config = GetIniConfig(cmd.Path);
  if (config.Empty()) return 0;
  return 0;
}
