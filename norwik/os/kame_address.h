// norwik/os/kame_address.h
//
// What the IPv6 address ioctls of NetBSD and the other KAME-derived BSDs say
// of one address, SIOCGIFAFLAG_IN6's flags and SIOCGIFALIFETIME_IN6's
// lifetimes, read as an Ipv6InterfaceAddress for iface_bsd.cc. The flags'
// values come as a value, which the BSD file fills from its own
// <netinet6/in6_var.h>, so that the rules are tested on every system. Pure
// functions.
#ifndef NORWIK_NORWIK_OS_KAME_ADDRESS_H_
#define NORWIK_NORWIK_OS_KAME_ADDRESS_H_

#include <cstdint>

#include "norwik/os/iface.h"

namespace norwik {

// The system's values of what is read here.
struct KameConstants {
  int Anycast = 0;                // IN6_IFF_ANYCAST
  int Tentative = 0;              // IN6_IFF_TENTATIVE
  int Duplicated = 0;             // IN6_IFF_DUPLICATED
  int Detached = 0;               // IN6_IFF_DETACHED
  int Deprecated = 0;             // IN6_IFF_DEPRECATED
  int Temporary = 0;              // IN6_IFF_TEMPORARY
  uint32_t InfiniteLifetime = 0;  // ND6_INFINITE_LIFETIME
};

// An address's lifetimes (struct in6_addrlifetime).
struct KameLifetimes {
  int64_t PreferredUntil = 0;      // ia6t_preferred: the wall-clock second it stops being preferred
  uint32_t PreferredLifetime = 0;  // ia6t_pltime: the preferred lifetime it was given
};

// Sets what `flags` say of an address in `out`, and with `lifetimes` (null
// when they could not be read) whether it is permanent and how long it stays
// preferred after `now` (wall-clock seconds). Permanent is a preferred
// lifetime that never ends: an address configured by hand has one, one
// learnt from the network (the kernel's autoconfiguration, dhcpcd's) has a
// finite one. IN6_IFF_AUTOCONF is no guide: addresses that dhcpcd adds
// without the kernel's autoconfiguration need not carry it. False for an
// address that is never the host's to publish: an anycast one (other hosts
// answer for it too), or one detached from its link (the link is down, or
// no router advertises its prefix any more).
bool ReadKameAddress(int flags, const KameLifetimes* lifetimes, int64_t now,
                     const KameConstants& constants, Ipv6InterfaceAddress* out);

}  // namespace norwik

#endif  // NORWIK_NORWIK_OS_KAME_ADDRESS_H_
