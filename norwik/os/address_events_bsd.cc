// norwik/address_events_bsd.cc: address events from a routing socket, on
// NetBSD and the other BSDs.
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "norwik/os/address_events.h"
#include "norwik/os/route_messages.h"

namespace norwik {
namespace {

// The unit the socket addresses of a routing message are rounded up to: the
// system's own macro where it has one (RT_ROUNDUP(1) is the unit), else a
// long, as the classic BSD code rounds.
#if defined(RT_ROUNDUP)
constexpr size_t kSockaddrAlign = RT_ROUNDUP(1);
#elif defined(__NetBSD__)
constexpr size_t kSockaddrAlign = sizeof(uint64_t);
#else
constexpr size_t kSockaddrAlign = sizeof(long);
#endif

RouteMessageLayout systemLayout() {
  RouteMessageLayout layout;
  layout.Version = RTM_VERSION;
  layout.NewAddress = RTM_NEWADDR;
  layout.DeletedAddress = RTM_DELADDR;
#if defined(RTM_CHGADDR)
  layout.ChangedAddress = RTM_CHGADDR;
#else
  layout.ChangedAddress = RTM_NEWADDR;  // a system without it says nothing more
#endif
  layout.InterfaceInfo = RTM_IFINFO;
  layout.InterfaceAnnounce = RTM_IFANNOUNCE;
  layout.AddressHeaderSize = sizeof(ifa_msghdr);
  layout.AddressMaskOffset = offsetof(ifa_msghdr, ifam_addrs);
  layout.SockaddrAlign = kSockaddrAlign;
  layout.InterfaceAddressIndex = RTAX_IFA;
  layout.MaxAddresses = RTAX_MAX;
  layout.Inet = AF_INET;
  layout.Inet6 = AF_INET6;
  return layout;
}

}  // namespace

Result<Fd> OpenAddressEvents() {
  Fd s(::socket(PF_ROUTE, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, AF_UNSPEC));
  if (!s.Valid()) return {{}, SystemError("routing socket")};
  // Not our own messages (we send none), and where the system can filter,
  // only the kinds read here.
  int off = 0;
  (void)::setsockopt(s.Get(), SOL_SOCKET, SO_USELOOPBACK, &off, sizeof off);
#if defined(SO_RERROR)
  // NetBSD tells of messages dropped for want of room (ENOBUFS from recv,
  // read as Overflow) only to a socket that asks: without it what they said
  // would wait for the next check. A kernel that refuses still sends events.
  int on = 1;
  (void)::setsockopt(s.Get(), SOL_SOCKET, SO_RERROR, &on, sizeof on);
#endif
#if defined(RO_MSGFILTER)
#if defined(RTM_CHGADDR)
  const unsigned char kinds[] = {RTM_NEWADDR, RTM_DELADDR, RTM_CHGADDR, RTM_IFINFO, RTM_IFANNOUNCE};
#else
  const unsigned char kinds[] = {RTM_NEWADDR, RTM_DELADDR, RTM_IFINFO, RTM_IFANNOUNCE};
#endif
  if (::setsockopt(s.Get(), PF_ROUTE, RO_MSGFILTER, kinds, sizeof kinds) != 0) {
    return {{}, SystemError("routing socket filter")};
  }
#endif
  return {std::move(s), Error()};
}

// Address and interface messages come only from the kernel: one that a
// process writes to a routing socket is refused unless it is a route
// request, and those are not read here.
EventFamilies ParseAddressEvents(const char* data, size_t size, bool fromKernel) {
  if (!fromKernel) return {};
  static const RouteMessageLayout layout = systemLayout();
  return ParseRouteMessages(reinterpret_cast<const uint8_t*>(data), size, layout);
}

EventFamilies ReadAddressEvents(int fd) {
  EventFamilies all;
  alignas(uint64_t) char buffer[8 * 1024];
  while (true) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOBUFS) {  // the kernel dropped some: anything may have changed
        all.Overflow = true;
        continue;
      }
      return all;  // EAGAIN: nothing more for now
    }
    if (n == 0) return all;
    const EventFamilies one = ParseAddressEvents(buffer, static_cast<size_t>(n), true);
    all.Ipv4 |= one.Ipv4;
    all.Ipv6 |= one.Ipv6;
  }
}

// The routing table is a sysctl dump away, not a cheap read: events alone
// start the checks here.
bool HasDefaultRoute(IpFamily) { return false; }

}  // namespace norwik
