// norwik/os/trusted_program.h
//
// Whether a program may be run as this process's user: checked the way sshd
// checks the files it trusts, one name at a time. The path is followed as
// the kernel would follow it, link by link; every folder in which a name is
// looked up on the way (the folders of each link's target included) and the
// program itself must belong to root or to this process's effective user
// and be writable by no one else; a folder that others may write passes
// only when it is root's and sticky (as /tmp is: nobody there can replace
// another's file). Each link on the way must belong to root or that user
// too (its mode means nothing). The program is then started by the path so
// resolved, which holds no link: nobody but root and this user can change
// what it runs. Knows nothing of the hook queue or the configuration; safe
// on any thread.
#ifndef NORWIK_NORWIK_OS_TRUSTED_PROGRAM_H_
#define NORWIK_NORWIK_OS_TRUSTED_PROGRAM_H_

#include <string>

#include "norwik/base/error.h"

namespace norwik {

inline constexpr char kProgramMissing[] = "does not exist";
inline constexpr char kProgramNotRegular[] = "is not a regular file";
inline constexpr char kProgramNotExecutable[] = "is not executable";
// Links followed at most on one path, as the kernel allows before ELOOP.
inline constexpr int kMaxProgramLinks = 40;

// The program at `path` (absolute), resolved to a path without links, when
// it is an executable regular file that may be trusted; start it by that
// path. Errors: kProgramMissing (a dangling link, or a name on the way that
// is not a folder, included), kProgramNotRegular, kProgramNotExecutable,
// "PATH: Too many levels of symbolic links" past kMaxProgramLinks, or what
// can't be trusted: "PATH is owned by uid N, neither root nor uid M" or
// "PATH is writable by group or others (mode 0777)", naming the file, link
// or folder at fault, the first met on the way.
Result<std::string> CheckTrustedProgram(const std::string& path);

}  // namespace norwik

#endif  // NORWIK_NORWIK_OS_TRUSTED_PROGRAM_H_
