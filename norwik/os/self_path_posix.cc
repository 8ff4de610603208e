// norwik/self_path_posix.cc: the one file that knows where the kernel shows the
// running executable's own path.
#include <unistd.h>

#include <string>

#include "norwik/os/self_path.h"

#if defined(__linux__)
constexpr char kSelfExeLink[] = "/proc/self/exe";
#elif defined(__NetBSD__)
constexpr char kSelfExeLink[] = "/proc/curproc/exe";
#else
#error "self_path_posix.cc: no executable-path link known for this system"
#endif

namespace norwik {
namespace {

Result<std::string> readSelfExeLink() {
  std::string buf(256, '\0');
  while (true) {
    ssize_t n = ::readlink(kSelfExeLink, buf.data(), buf.size());
    if (n < 0) {
      return {{}, SystemError(std::string("readlink ") + kSelfExeLink)};
    }
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return {buf, Error()};
    }
    buf.resize(buf.size() * 2);  // possibly truncated: try a larger buffer
  }
}

// Read during static initialisation, i.e. when the process starts.
const Result<std::string> kExecutablePath = readSelfExeLink();

}  // namespace

const Result<std::string>& ExecutablePath() { return kExecutablePath; }

}  // namespace norwik
