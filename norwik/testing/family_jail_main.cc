// family_jail: runs a program with socket() limited to a set of address
// families, the way systemd's RestrictAddressFamilies= does (a seccomp filter
// under which socket() of any other family fails with EAFNOSUPPORT), so that
// a test can run norwik under the shipped unit's own rule.
//   family_jail "AF_INET AF_INET6 ..." PROGRAM [ARG...]
// Exits 77 where it can't make the filter (another architecture, a kernel
// without seccomp, an emulator), 127 when PROGRAM can't be started.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned kArch = 0;  // socket() may go through socketcall(): not filtered here
#endif

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: family_jail FAMILIES PROGRAM [ARG...]\n");
    return 2;
  }
  if (kArch == 0) {
    std::fprintf(stderr, "family_jail: no filter for this architecture\n");
    return 77;
  }
  const std::map<std::string, unsigned> kFamilies = {
      {"AF_UNIX", AF_UNIX},       {"AF_INET", AF_INET},     {"AF_INET6", AF_INET6},
      {"AF_NETLINK", AF_NETLINK}, {"AF_PACKET", AF_PACKET},
  };
  std::vector<unsigned> allowed;
  std::istringstream names(argv[1]);
  for (std::string name; names >> name;) {
    auto it = kFamilies.find(name);
    if (it == kFamilies.end()) {
      std::fprintf(stderr, "family_jail: unknown family %s\n", name.c_str());
      return 2;
    }
    allowed.push_back(it->second);
  }

  // Not our architecture, or not socket(): allowed. socket() with an allowed
  // family: allowed. Any other: EAFNOSUPPORT.
  std::vector<sock_filter> prog = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
  };
  for (unsigned family : allowed) {
    prog.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, family, 0, 1));
    prog.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  }
  prog.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EAFNOSUPPORT & SECCOMP_RET_DATA)));
  sock_fprog fprog{static_cast<unsigned short>(prog.size()), prog.data()};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) != 0) {
    std::perror("family_jail: seccomp");
    return 77;
  }
  ::execv(argv[2], argv + 2);
  std::perror("family_jail: exec");
  return 127;
}
