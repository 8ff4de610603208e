// norwik/iface_bsd.cc: an interface's IPv6 addresses on NetBSD (and the other
// KAME-derived BSDs): getifaddrs lists them, SIOCGIFAFLAG_IN6 gives each
// one's flags and SIOCGIFALIFETIME_IN6 its lifetimes, read by
// ReadKameAddress (kame_address.h).
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet6/in6_var.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ctime>

#include "norwik/base/fd.h"
#include "norwik/os/iface.h"
#include "norwik/os/kame_address.h"

namespace norwik {
namespace {

// ND6_INFINITE_LIFETIME, from <netinet6/nd6.h>: a header as much the
// kernel's as ours, not included for one number (0xffffffff on NetBSD and
// FreeBSD alike).
#if defined(ND6_INFINITE_LIFETIME)
constexpr uint32_t kInfiniteLifetime = ND6_INFINITE_LIFETIME;
#else
constexpr uint32_t kInfiniteLifetime = 0xffffffff;
#endif

// The system's values for ReadKameAddress.
KameConstants systemConstants() {
  KameConstants c;
  c.Anycast = IN6_IFF_ANYCAST;
  c.Tentative = IN6_IFF_TENTATIVE;
  c.Duplicated = IN6_IFF_DUPLICATED;
  c.Detached = IN6_IFF_DETACHED;
  c.Deprecated = IN6_IFF_DEPRECATED;
  c.Temporary = IN6_IFF_TEMPORARY;
  c.InfiniteLifetime = kInfiniteLifetime;
  return c;
}

// An in6_ifreq for `address` on `name`.
in6_ifreq request(const std::string& name, const sockaddr_in6& address) {
  in6_ifreq ifr;
  std::memset(&ifr, 0, sizeof ifr);
  std::strncpy(ifr.ifr_name, name.c_str(), sizeof ifr.ifr_name - 1);
  ifr.ifr_addr = address;
  return ifr;
}

// Flags, prefix length and lifetimes of `address` on `name`, asked through
// `fd`. False when the address is not to be listed (ReadKameAddress); one
// whose flags can't be read is listed as tentative, not known to be stable.
bool describe(int fd, const std::string& name, const sockaddr_in6& address,
              Ipv6InterfaceAddress* out) {
  static const KameConstants constants = systemConstants();
  in6_ifreq ifr = request(name, address);
  if (::ioctl(fd, SIOCGIFAFLAG_IN6, &ifr) < 0) {
    out->Tentative = true;
    return true;
  }
  const int flags = ifr.ifr_ifru.ifru_flags6;

  // The netmask as the kernel keeps it (getifaddrs' may come compressed).
  ifr = request(name, address);
  if (::ioctl(fd, SIOCGIFNETMASK_IN6, &ifr) == 0) {
    Ipv6Bytes mask;
    std::memcpy(mask.data(), &ifr.ifr_addr.sin6_addr, mask.size());
    out->PrefixLength = PrefixLengthOf(mask);
  }

  // NetBSD gives the end of the preferred lifetime in wall-clock seconds.
  ifr = request(name, address);
  KameLifetimes lifetimes;
  const bool haveLifetimes = ::ioctl(fd, SIOCGIFALIFETIME_IN6, &ifr) == 0;
  if (haveLifetimes) {
    lifetimes.PreferredUntil = ifr.ifr_ifru.ifru_lifetime.ia6t_preferred;
    lifetimes.PreferredLifetime = ifr.ifr_ifru.ifru_lifetime.ia6t_pltime;
  }
  return ReadKameAddress(flags, haveLifetimes ? &lifetimes : nullptr, std::time(nullptr), constants,
                         out);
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

    if (describe(fd.Get(), a->ifa_name, sin6, &address)) out.push_back(address);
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

bool CanBindToInterface() { return false; }

}  // namespace norwik
