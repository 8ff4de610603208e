// norwik/iface_bsd.cc: an interface's IPv6 addresses on NetBSD (and the other
// KAME-derived BSDs): getifaddrs lists them, SIOCGIFAFLAG_IN6 gives each
// one's flags and SIOCGIFALIFETIME_IN6 its lifetimes.
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet6/in6_var.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "norwik/base/fd.h"
#include "norwik/os/iface.h"

namespace norwik {
namespace {

// Flags and lifetimes of `address` on `name`, asked through `fd`.
bool describe(int fd, const std::string& name, const sockaddr_in6& address,
              Ipv6InterfaceAddress* out) {
  in6_ifreq ifr;
  std::memset(&ifr, 0, sizeof ifr);
  std::strncpy(ifr.ifr_name, name.c_str(), sizeof ifr.ifr_name - 1);
  ifr.ifr_addr = address;
  if (::ioctl(fd, SIOCGIFAFLAG_IN6, &ifr) < 0) return false;
  const int flags = ifr.ifr_ifru.ifru_flags6;
  out->Temporary = flags & IN6_IFF_TEMPORARY;
  out->Deprecated = flags & IN6_IFF_DEPRECATED;
  out->Tentative = flags & IN6_IFF_TENTATIVE;
  out->Duplicated = flags & IN6_IFF_DUPLICATED;
  out->Permanent = !(flags & IN6_IFF_AUTOCONF);

  // The netmask as the kernel keeps it (getifaddrs' may come compressed).
  std::memset(&ifr, 0, sizeof ifr);
  std::strncpy(ifr.ifr_name, name.c_str(), sizeof ifr.ifr_name - 1);
  ifr.ifr_addr = address;
  if (::ioctl(fd, SIOCGIFNETMASK_IN6, &ifr) == 0) {
    Ipv6Bytes mask;
    std::memcpy(mask.data(), &ifr.ifr_addr.sin6_addr, mask.size());
    out->PrefixLength = PrefixLengthOf(mask);
  }

  std::memset(&ifr, 0, sizeof ifr);
  std::strncpy(ifr.ifr_name, name.c_str(), sizeof ifr.ifr_name - 1);
  ifr.ifr_addr = address;
  if (::ioctl(fd, SIOCGIFALIFETIME_IN6, &ifr) == 0) {
    // The time the address stops being preferred; 0 for never.
    const time_t until = ifr.ifr_ifru.ifru_lifetime.ia6t_preferred;
    const time_t now = std::time(nullptr);
    out->PreferredSeconds = until == 0   ? kForever
                            : until <= now ? 0
                                           : static_cast<uint32_t>(until - now);
  }
  return true;
}

// The IPv6 addresses of interface `name`, or of every interface for "".
Result<std::vector<Ipv6InterfaceAddress>> listIpv6Addresses(const std::string& name) {
  if (!name.empty()) {
    if (Error err = InterfaceIndex(name).Err; err.Failed()) return {{}, err};
  }
  const Fd fd(::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return {{}, SystemError("socket")};
  auto [all, err] = GetInterfaceAddresses();
  if (err.Failed()) return {{}, err};
  std::vector<Ipv6InterfaceAddress> out;
  for (const ifaddrs* a = all.get(); a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET6) continue;
    if (!name.empty() && name != a->ifa_name) continue;
    sockaddr_in6 sin6;
    std::memcpy(&sin6, a->ifa_addr, sizeof sin6);
    Ipv6InterfaceAddress address;
    std::memcpy(address.Address.data(), &sin6.sin6_addr, address.Address.size());

    // An address whose flags can't be read is not known to be stable.
    if (!describe(fd.Get(), a->ifa_name, sin6, &address)) address.Tentative = true;
    out.push_back(address);
  }
  return {std::move(out), Error()};
}

}  // namespace

// The ioctls answer at once: nothing here waits on the loop.
Task<Result<std::vector<Ipv6InterfaceAddress>>> ListIpv6Addresses(EventLoop&, std::string name) {
  co_return listIpv6Addresses(name);
}

Task<Result<std::vector<Ipv6InterfaceAddress>>> ListAllIpv6Addresses(EventLoop&) {
  co_return listIpv6Addresses("");
}

}  // namespace norwik
