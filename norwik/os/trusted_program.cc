#include "norwik/os/trusted_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "norwik/base/text.h"

namespace norwik {
namespace {

// Why the file or folder at `path`, with `st`, can't be trusted; "" when it can.
std::string untrusted(const std::string& path, const struct stat& st, uid_t self) {
  if (st.st_uid != 0 && st.st_uid != self) {
    return path + " is owned by uid " + std::to_string(st.st_uid) + ", neither root nor uid " +
           std::to_string(self);
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return "";
  // Like /tmp: others may add files, but only root can replace a name.
  if (S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0) return "";
  return path + " is writable by group or others (mode " + OctalMode(st.st_mode) + ")";
}

// The folders that hold `path` (absolute): "/", "/a", "/a/b" for "/a/b/c".
std::vector<std::string> foldersOf(const std::string& path) {
  std::vector<std::string> out{"/"};
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    if (slash > 1 && path[slash - 1] != '/') out.push_back(path.substr(0, slash));
  }
  return out;
}

// Why one of `folders` can't be trusted; "" when all can.
std::string untrustedFolder(const std::vector<std::string>& folders, uid_t self) {
  for (const std::string& folder : folders) {
    struct stat st {};
    // A folder that vanished meanwhile fails the program's own check.
    if (::stat(folder.c_str(), &st) != 0) continue;
    if (std::string why = untrusted(folder, st, self); !why.empty()) return why;
  }
  return "";
}

}  // namespace

Result<std::string> CheckTrustedProgram(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {{}, Error::Failure(kProgramMissing)};
  if (!S_ISREG(st.st_mode)) return {{}, Error::Failure(kProgramNotRegular)};
  if (::access(path.c_str(), X_OK) != 0) return {{}, Error::Failure(kProgramNotExecutable)};

  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return {{}, SystemError(path)};
  const std::string resolved = real.get();
  struct stat program {};
  if (::stat(resolved.c_str(), &program) != 0) return {{}, SystemError(resolved)};

  const uid_t self = ::geteuid();
  // The folders of the path as written hold its links; those of the
  // resolved path hold the program itself.
  for (const std::string& at : {path, resolved}) {
    if (std::string why = untrustedFolder(foldersOf(at), self); !why.empty()) {
      return {{}, Error::Failure(why)};
    }
  }
  if (std::string why = untrusted(resolved, program, self); !why.empty()) {
    return {{}, Error::Failure(why)};
  }
  return {resolved, Error()};
}

}  // namespace norwik
