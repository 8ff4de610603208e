#include "norwik/os/route_messages.h"

#include <cstring>

namespace norwik {
namespace {

// The family of the interface's own address in the address message `msg`
// of `length` bytes: Inet, Inet6, or 0 when it can't be told.
uint8_t addressFamily(const uint8_t* msg, size_t length, const RouteMessageLayout& layout) {
  if (length < layout.AddressHeaderSize || layout.AddressMaskOffset + sizeof(int) > length ||
      layout.SockaddrAlign == 0) {
    return 0;
  }
  int mask = 0;
  std::memcpy(&mask, msg + layout.AddressMaskOffset, sizeof mask);
  size_t at = layout.AddressHeaderSize;
  for (unsigned i = 0; i < layout.MaxAddresses && i < 8 * sizeof mask; ++i) {
    if (!(mask & (1 << i))) continue;
    if (at + 2 > length) return 0;
    const uint8_t len = msg[at];
    const uint8_t family = msg[at + 1];
    if (i == layout.InterfaceAddressIndex) return family;
    // RT_ROUNDUP: an empty address still takes one unit.
    at += len == 0 ? layout.SockaddrAlign
                   : (len + layout.SockaddrAlign - 1) / layout.SockaddrAlign * layout.SockaddrAlign;
  }
  return 0;
}

}  // namespace

EventFamilies ParseRouteMessages(const uint8_t* data, size_t size,
                                 const RouteMessageLayout& layout) {
  EventFamilies out;
  for (size_t at = 0; at + 4 <= size;) {
    uint16_t length = 0;
    std::memcpy(&length, data + at, sizeof length);
    if (length < 4 || length > size - at) break;
    const uint8_t* msg = data + at;
    at += length;
    const uint8_t type = msg[3];
    if (type == layout.InterfaceInfo || type == layout.InterfaceAnnounce) {
      out.Ipv4 = out.Ipv6 = true;
    } else if (type == layout.NewAddress || type == layout.DeletedAddress ||
               type == layout.ChangedAddress) {
      const uint8_t family = msg[2] == layout.Version ? addressFamily(msg, length, layout) : 0;
      if (family == layout.Inet) {
        out.Ipv4 = true;
      } else if (family == layout.Inet6) {
        out.Ipv6 = true;
      } else {
        out.Ipv4 = out.Ipv6 = true;
      }
    }
  }
  return out;
}

}  // namespace norwik
