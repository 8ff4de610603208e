// norwik/source/echo.h
//
// The echo source: the family's public address as echo endpoints see it
// (tried in order, net/probe.h). Its address events' reading is every
// global address of the host and whether the family has a default route,
// since any of them may be the one the endpoints see.
#ifndef NORWIK_NORWIK_SOURCE_ECHO_H_
#define NORWIK_NORWIK_SOURCE_ECHO_H_

#include <vector>

#include "norwik/base/address.h"
#include "norwik/os/iface.h"
#include "norwik/source/address_source.h"

namespace norwik {

// The echo source's reading of the listed addresses: the global ones (of
// IPv6, those that can be a source: not tentative, duplicated or
// deprecated), in canonical text, sorted, each once.
AddressReading EchoReading(const std::vector<Ipv4Bytes>& addresses, bool defaultRoute);
AddressReading EchoReading(const std::vector<Ipv6InterfaceAddress>& addresses, bool defaultRoute);

}  // namespace norwik

#endif  // NORWIK_NORWIK_SOURCE_ECHO_H_
