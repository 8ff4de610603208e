// norwik/os/address_events.h
//
// The kernel's announcements of address and link changes, for
// `[common] address_events`: a socket the loop waits on, and what a batch of
// its messages concerns. Linux: rtnetlink's address and link groups
// (address_events_linux.cc); NetBSD and the other BSDs: a routing socket
// (address_events_bsd.cc). Only the kernel's messages count. An event is a
// hint that something may have changed, never an address: what is published
// is read from the interfaces afterwards.
#ifndef NORWIK_NORWIK_OS_ADDRESS_EVENTS_H_
#define NORWIK_NORWIK_OS_ADDRESS_EVENTS_H_

#include <cstddef>
#include <string_view>

#include "norwik/base/error.h"
#include "norwik/base/fd.h"
#include "norwik/base/ip_family.h"

namespace norwik {

// Which families a batch of messages may have changed. A link that comes or
// goes concerns both; a lost batch (a receive overflow) is `Overflow`, which
// the caller treats as both.
struct EventFamilies {
  bool Ipv4 = false;
  bool Ipv6 = false;
  bool Overflow = false;

  bool Any() const { return Ipv4 || Ipv6 || Overflow; }
  bool operator==(const EventFamilies&) const = default;
};

// A non-blocking, close-on-exec socket subscribed to the announcements; the
// error says why there is none (a sandbox without the family, an old kernel).
Result<Fd> OpenAddressEvents();

// What one datagram of announcements concerns: `data` of `size` bytes, from
// the kernel (`fromKernel`; anything else counts for nothing).
EventFamilies ParseAddressEvents(const char* data, size_t size, bool fromKernel);

// Reads every datagram waiting on `fd` (non-blocking) and adds up what they
// concern; a receive overflow sets Overflow.
EventFamilies ReadAddressEvents(int fd);

// Whether the system has a default route of `family` that is up, where it
// can say so cheaply (Linux: /proc/net/route and /proc/net/ipv6_route, the
// network namespace's own); false elsewhere.
bool HasDefaultRoute(IpFamily family);

#if defined(__linux__)
// The same from the text of one of those two tables (`family` says which):
// a route to 0.0.0.0/0 or ::/0 that is up and neither a reject nor on the
// loopback interface (where Linux keeps its unreachable IPv6 default).
bool DefaultRouteInTable(std::string_view table, IpFamily family);
#endif

}  // namespace norwik

#endif  // NORWIK_NORWIK_OS_ADDRESS_EVENTS_H_
