// norwik/os/route_messages.h
//
// What a batch of BSD routing-socket messages concerns, for the address
// events of NetBSD and the other BSDs (address_events_bsd.cc). The parsing
// takes the message layout as a value, which the BSD file fills from its own
// <net/route.h>, so that the rules are tested on every system.
#ifndef NORWIK_NORWIK_OS_ROUTE_MESSAGES_H_
#define NORWIK_NORWIK_OS_ROUTE_MESSAGES_H_

#include <cstddef>
#include <cstdint>

#include "norwik/os/address_events.h"

namespace norwik {

// Where a system keeps what the parsing reads. Every message starts with
// its length (uint16_t, host order), its version and its type (one byte
// each); an address message (ifa_msghdr) has a bit mask of the socket
// addresses that follow its header, each rounded up to `SockaddrAlign`, and
// each socket address starts with its length and its family (a byte each).
struct RouteMessageLayout {
  uint8_t Version = 0;                 // RTM_VERSION
  uint8_t NewAddress = 0;              // RTM_NEWADDR
  uint8_t DeletedAddress = 0;          // RTM_DELADDR
  uint8_t ChangedAddress = 0;          // RTM_CHGADDR (a flag or lifetime changed)
  uint8_t InterfaceInfo = 0;           // RTM_IFINFO
  uint8_t InterfaceAnnounce = 0;       // RTM_IFANNOUNCE
  size_t AddressHeaderSize = 0;        // sizeof(struct ifa_msghdr)
  size_t AddressMaskOffset = 0;        // offsetof(struct ifa_msghdr, ifam_addrs)
  size_t SockaddrAlign = 0;            // the unit of RT_ROUNDUP
  unsigned InterfaceAddressIndex = 0;  // RTAX_IFA
  unsigned MaxAddresses = 0;           // RTAX_MAX
  uint8_t Inet = 0;                    // AF_INET
  uint8_t Inet6 = 0;                   // AF_INET6
};

// What the messages in `data` concern: an address message (an address
// added, removed, or changed: no longer tentative, deprecated) the family of
// its address (both when it can't be told), an interface that changes,
// comes or goes both families. Other messages, and whatever follows a
// message whose length can't be right, count for nothing.
EventFamilies ParseRouteMessages(const uint8_t* data, size_t size,
                                 const RouteMessageLayout& layout);

}  // namespace norwik

#endif  // NORWIK_NORWIK_OS_ROUTE_MESSAGES_H_
