// norwik/os/trusted_program.h
//
// Whether a program may be run as this process's user: checked the way sshd
// checks the files it trusts. The program, and every folder on its path
// (the path as written and the one its links lead to), must belong to root
// or to this process's effective user and be writable by no one else; a
// folder that others may write passes only when it is root's and sticky
// (as /tmp is: nobody there can replace another's file). Then nobody but
// root and this user can change what the path runs. Knows nothing of the
// hook queue or the configuration; safe on any thread.
#ifndef NORWIK_NORWIK_OS_TRUSTED_PROGRAM_H_
#define NORWIK_NORWIK_OS_TRUSTED_PROGRAM_H_

#include <string>

#include "norwik/base/error.h"

namespace norwik {

inline constexpr char kProgramMissing[] = "does not exist";
inline constexpr char kProgramNotRegular[] = "is not a regular file";
inline constexpr char kProgramNotExecutable[] = "is not executable";

// The program at `path` (absolute) with its links resolved, when it is an
// executable regular file that may be trusted. Errors: kProgramMissing,
// kProgramNotRegular, kProgramNotExecutable, or what can't be trusted:
// "PATH is owned by uid N, neither root nor uid M" or "PATH is writable by
// group or others (mode 0777)", naming the file or folder at fault.
Result<std::string> CheckTrustedProgram(const std::string& path);

}  // namespace norwik

#endif  // NORWIK_NORWIK_OS_TRUSTED_PROGRAM_H_
