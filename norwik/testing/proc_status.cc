#include "norwik/testing/proc_status.h"

#include <cstdlib>
#include <fstream>

namespace norwik::testing {

long ProcStatusField(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid)) +
                       "/status");
  const std::string key = field + ":";
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key)) return std::atol(line.c_str() + key.size());
  }
  return -1;
}

}  // namespace norwik::testing
