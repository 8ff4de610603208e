#include "norwik/os/trusted_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>
#include <utility>
#include <vector>

#include "norwik/base/text.h"

namespace norwik {
namespace {

// Why `path`, with `st`, belongs to someone who can't be trusted; "" when
// it belongs to root or `self`.
std::string untrustedOwner(const std::string& path, const struct stat& st, uid_t self) {
  if (st.st_uid == 0 || st.st_uid == self) return "";
  return path + " is owned by uid " + std::to_string(st.st_uid) + ", neither root nor uid " +
         std::to_string(self);
}

// Why the file or folder at `path`, with `st`, can't be trusted; "" when it can.
std::string untrusted(const std::string& path, const struct stat& st, uid_t self) {
  if (std::string why = untrustedOwner(path, st, self); !why.empty()) return why;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return "";
  // Like /tmp: others may add files, but only root can replace a name.
  if (S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0) return "";
  return path + " is writable by group or others (mode " + OctalMode(st.st_mode) + ")";
}

// Puts the names of `path` on `names`, the first at the back, where the
// walk takes the next. A trailing slash leaves an empty name last: what
// comes before it must then be a folder.
void pushNames(const std::string& path, std::vector<std::string>& names) {
  std::vector<std::string> split;
  for (size_t start = path.starts_with('/') ? 1 : 0;;) {
    const size_t slash = path.find('/', start);
    split.push_back(path.substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  names.insert(names.end(), split.rbegin(), split.rend());
}

}  // namespace

Result<std::string> CheckTrustedProgram(const std::string& path) {
  const uid_t self = ::geteuid();
  auto fail = [](std::string why) {
    return Result<std::string>{{}, Error::Failure(std::move(why))};
  };

  // `at` is the folder reached so far, without links ("" for the root);
  // `names` what is left to look up in it and below.
  std::string at;
  std::vector<std::string> names;
  pushNames(path, names);
  int links = 0;
  while (!names.empty()) {
    const std::string name = std::move(names.back());
    names.pop_back();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      at.resize(std::min(at.size(), at.rfind('/')));  // the root's parent is the root
      continue;
    }
    // A name looked up here is only as safe as the folder that holds it.
    const std::string folder = at.empty() ? "/" : at;
    struct stat holder {};
    if (::lstat(folder.c_str(), &holder) != 0) return {{}, SystemError(folder)};
    if (std::string why = untrusted(folder, holder, self); !why.empty()) return fail(why);

    const std::string next = at + "/" + name;
    struct stat st {};
    if (::lstat(next.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return fail(kProgramMissing);
      return {{}, SystemError(next)};
    }
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMaxProgramLinks) {
        return fail(path + ": " + std::error_code(ELOOP, std::generic_category()).message());
      }
      if (std::string why = untrustedOwner(next, st, self); !why.empty()) return fail(why);
      std::string target(PATH_MAX, '\0');
      const ssize_t length = ::readlink(next.c_str(), target.data(), target.size());
      if (length < 0) return {{}, SystemError(next)};
      if (static_cast<size_t>(length) >= target.size()) {
        return fail(next + ": " + std::error_code(ENAMETOOLONG, std::generic_category()).message());
      }
      target.resize(static_cast<size_t>(length));
      // A relative target starts from the link's folder.
      if (target.starts_with('/')) at.clear();
      pushNames(target, names);
      continue;
    }
    // Something is looked up below it: it must be a folder.
    if (!names.empty() && !S_ISDIR(st.st_mode)) return fail(kProgramMissing);
    at = next;
  }

  const std::string resolved = at.empty() ? "/" : at;
  struct stat st {};
  if (::lstat(resolved.c_str(), &st) != 0) return fail(kProgramMissing);
  if (!S_ISREG(st.st_mode)) return fail(kProgramNotRegular);
  if (::access(resolved.c_str(), X_OK) != 0) return fail(kProgramNotExecutable);
  if (std::string why = untrusted(resolved, st, self); !why.empty()) return fail(why);
  // In a folder that others may add to (a sticky /tmp), a second name of a
  // program may be someone else's hard link to any program on the system.
  struct stat holder {};
  const std::string folder = resolved.substr(0, std::max<size_t>(resolved.rfind('/'), 1));
  if (st.st_nlink > 1 && ::lstat(folder.c_str(), &holder) == 0 &&
      (holder.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return fail(resolved + " has " + std::to_string(st.st_nlink) +
                " hard links and lies in a folder that others may write to");
  }
  return {resolved, Error()};
}

}  // namespace norwik
