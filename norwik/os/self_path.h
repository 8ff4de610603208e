// norwik/os/self_path.h
//
// Where the running executable lies, and files beside it. The executable's
// path is read once, when the process starts, from the kernel's link to it
// (the only platform-specific part, in self_path_posix.cc). Thread-safe.
#ifndef NORWIK_NORWIK_OS_SELF_PATH_H_
#define NORWIK_NORWIK_OS_SELF_PATH_H_

#include <string>
#include <string_view>

#include "norwik/base/error.h"

namespace norwik {

// The running executable's path, read once at process start; an error when
// the kernel's link can't be read (no process file system, say).
const Result<std::string>& ExecutablePath();

// `path` lexically cleaned: no repeated "/", no "." elements, ".." resolved
// against the element before it ("/.." is "/"); "." for an empty result.
std::string CleanPath(std::string_view path);

// All of `path` but its last element, cleaned; "/" for a file in the root.
std::string DirectoryOf(std::string_view path);

// The path of the file `name` in the directory of `exePath`.
std::string RelativeFile(std::string_view exePath, std::string_view name);

// The path of the file `name` beside the running executable, or `name` itself
// when the executable's path is not available.
std::string RelativeFile(std::string_view name);

}  // namespace norwik

#endif  // NORWIK_NORWIK_OS_SELF_PATH_H_
