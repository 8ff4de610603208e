// norwik/base/lan_host.h
//
// The addresses of the machines behind a router: a host's own interface
// identifier (a fixed suffix, or the modified EUI-64 of its MAC address,
// RFC 4291 appendix A) joined to the prefix that the router currently holds.
// Pure functions; safe on any thread.
#ifndef NORWIK_NORWIK_BASE_LAN_HOST_H_
#define NORWIK_NORWIK_BASE_LAN_HOST_H_

#include <optional>
#include <string>
#include <string_view>

#include "norwik/base/address.h"
#include "norwik/base/error.h"

namespace norwik {

// A host's interface identifier: the low 64 bits of its addresses.
struct HostIdentifier {
  Ipv6Bytes Bits{};      // the top 64 bits zero
  bool FromMac = false;  // made from a MAC address: a whole 64-bit identifier
  std::string Text;      // as the configuration writes it

  bool operator==(const HostIdentifier&) const = default;
};

// `text` as an identifier: an IPv6 address whose top 64 bits are zero
// ("::1234", "::211:32ff:fe12:3456"), or a MAC address of six hex pairs
// separated by ":" or "-", turned into its modified EUI-64 ("ff:fe" in the
// middle, the universal/local bit flipped). Not all zeros ("::"): joined to
// a prefix, that is the subnet-router anycast address. The error says why
// `text` is refused.
Result<HostIdentifier> ParseHostIdentifier(std::string_view text);

// The address of `host` behind the prefix of length `prefixLength` that
// `source` (an address the router holds) lies in: the first max(L, 64) bits
// of `source`, the rest from the identifier, in canonical text. Fails when
// the identifier does not fit: a MAC's behind a prefix longer than 64 bits,
// or any with bits set within the prefix ("ip6_host ::1:0:0:5 does not fit
// a /80 prefix").
Result<std::string> JoinHostAddress(const Ipv6Bytes& source, int prefixLength,
                                    const HostIdentifier& host);

}  // namespace norwik

#endif  // NORWIK_NORWIK_BASE_LAN_HOST_H_
