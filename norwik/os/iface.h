// norwik/os/iface.h
//
// The address of a local interface, for hosts whose public address sits on an
// interface of their own (a router's WAN port, or any host with a public IPv6
// prefix): no echo request is made for it.
//
// Which address is taken is decided here, from the interface's addresses and
// their flags; listing them is the platform's part (iface_linux.cc: rtnetlink;
// iface_bsd.cc: getifaddrs and the IPv6 address ioctls). The IPv4 list comes
// from getifaddrs everywhere. The netlink dump is read as a task that waits
// on its socket through the loop; the rest is answered by the kernel at once.
#ifndef NORWIK_NORWIK_OS_IFACE_H_
#define NORWIK_NORWIK_OS_IFACE_H_

#include <ifaddrs.h>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "norwik/base/address.h"
#include "norwik/base/error.h"
#include "norwik/base/ip_family.h"
#include "norwik/base/task.h"
#include "norwik/os/loop.h"

namespace norwik {

inline constexpr uint32_t kForever = std::numeric_limits<uint32_t>::max();

// One IPv6 address of an interface, with what the kernel says of it.
struct Ipv6InterfaceAddress {
  Ipv6Bytes Address{};
  bool Temporary = false;   // a privacy address (RFC 8981): changes daily
  bool Deprecated = false;  // its preferred lifetime has run out
  bool Tentative = false;   // duplicate address detection is not done
  bool Duplicated = false;  // duplicate address detection failed
  bool Permanent = false;   // configured by hand, not learnt from the network
  uint32_t PreferredSeconds = kForever;  // the preferred lifetime left
  int PrefixLength = 128;                // of the prefix the address lies in
};

// The first global address of `addresses` (those of interface `name`).
// Errors say that the interface has no IPv4 address, or has only addresses
// that are not global, naming them.
Result<std::string> ChooseIpv4Address(const std::string& name,
                                      const std::vector<Ipv4Bytes>& addresses);

// The host's stable address among `addresses`: a global one that is not
// temporary, deprecated, tentative or duplicated; of several, a permanent one
// first, then the longest preferred lifetime, then the first listed. Errors
// say what the interface has instead.
Result<std::string> ChooseIpv6Address(const std::string& name,
                                      const std::vector<Ipv6InterfaceAddress>& addresses);
// The same choice, the address whole with its prefix length.
Result<Ipv6InterfaceAddress> ChooseIpv6(const std::string& name,
                                        const std::vector<Ipv6InterfaceAddress>& addresses);

// The number of leading one bits of a netmask.
int PrefixLengthOf(const Ipv6Bytes& mask);

// Whether `name` can name an interface: 1 to 15 bytes, none of them "/",
// white space or NUL.
bool ValidInterfaceName(const std::string& name);

// Whether a socket can be bound to an interface by name, so that what it
// sends goes out through that interface whatever the routes say: Linux's
// SO_BINDTODEVICE (which kernels before 5.7 allow only with CAP_NET_RAW).
bool CanBindToInterface();
// Why a request can't go out through an interface here.
inline constexpr char kNoInterfaceBinding[] =
    "binding to an interface is not supported on this system";

// The index of interface `name`; the error says that it does not exist.
Result<unsigned> InterfaceIndex(const std::string& name);

// The addresses of interface `name`, in the kernel's order. Errors: the
// interface does not exist, or the kernel could not be asked.
Result<std::vector<Ipv4Bytes>> ListIpv4Addresses(const std::string& name);
// (platform)
Task<Result<std::vector<Ipv6InterfaceAddress>>> ListIpv6Addresses(EventLoop& loop, std::string name);
// The addresses of every interface; the error: the kernel could not be asked.
Result<std::vector<Ipv4Bytes>> ListAllIpv4Addresses();
// (platform)
Task<Result<std::vector<Ipv6InterfaceAddress>>> ListAllIpv6Addresses(EventLoop& loop);

// For the platform files: getifaddrs' list, freed when its owner goes.
struct IfaddrsDeleter {
  void operator()(ifaddrs* list) const;
};
using IfaddrsList = std::unique_ptr<ifaddrs, IfaddrsDeleter>;
// Every address of every interface; the error is getifaddrs'.
Result<IfaddrsList> GetInterfaceAddresses();

// The chosen address of `family` on interface `name`.
Task<Result<std::string>> InterfaceAddress(EventLoop& loop, std::string name, IpFamily family);
// The chosen IPv6 address of interface `name`, whole.
Task<Result<Ipv6InterfaceAddress>> InterfaceIpv6(EventLoop& loop, std::string name);

}  // namespace norwik

#endif  // NORWIK_NORWIK_OS_IFACE_H_
