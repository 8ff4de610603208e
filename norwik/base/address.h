// norwik/base/address.h
//
// IP addresses as norwik handles them: parsed from text into their canonical
// text (the form every part of norwik carries an address in), formatted from
// bytes, and sorted by where they can be reached from. The parser is our own:
// the C library's accepts less (leading zeros) and prints some IPv6 forms
// differently. Pure functions; safe on any thread.
#ifndef NORWIK_NORWIK_BASE_ADDRESS_H_
#define NORWIK_NORWIK_BASE_ADDRESS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "norwik/base/error.h"

namespace norwik {

// An address as bytes in network order.
using Ipv4Bytes = std::array<uint8_t, 4>;
using Ipv6Bytes = std::array<uint8_t, 16>;

inline constexpr char kIpNotFound[] = "ip not found";
// No address text is longer than this, even written with leading zeros as
// nobody writes it ("ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255" is 45).
inline constexpr size_t kMaxAddressText = 64;

// The canonical text of the IP address `text`: IPv4 (four decimal numbers
// 0..255, leading zeros allowed) and IPv4-mapped IPv6 as dotted decimal
// without leading zeros; other IPv6 (RFC 4291 text, groups of any number of
// hex digits up to FFFF, an optional dotted IPv4 tail, no zone) as lower-case
// groups without leading zeros, the longest run of two or more zero groups
// (the first on a tie) as "::". Anything else fails with kIpNotFound.
Result<std::string> CanonicalIp(std::string_view text);

// The IPv6 address `text` (the text CanonicalIp takes; not IPv4) as bytes in
// network order; none when it is not one.
std::optional<Ipv6Bytes> ParseIpv6Bytes(std::string_view text);

// The canonical text of an address given as bytes in network order.
std::string FormatIpv4(const Ipv4Bytes& bytes);
std::string FormatIpv6(const Ipv6Bytes& bytes);

// Whether the canonical address `canonical` can be anybody's public address:
// not unspecified (0/8, ::), loopback (127/8, ::1), link-local (169.254/16,
// fe80::/10) or multicast (224/4, ff00::/8). Private, shared and documentation
// ranges may be meant (a split-horizon zone publishes them on purpose).
bool MayBePublic(std::string_view canonical);

// Whether an address is reachable from anywhere: not unspecified, loopback,
// link-local, private (10/8, 172.16/12, 192.168/16), shared (100.64/10),
// documentation (192.0.2/24, 198.51.100/24, 203.0.113/24), benchmarking
// (198.18/15), in 0/8, 192.0.0/24, multicast or reserved (224/3).
bool IsGlobalIpv4(const Ipv4Bytes& ip);
// Likewise for IPv6: not unspecified, loopback, IPv4-mapped, link-local
// (fe80::/10), site-local (fec0::/10), unique-local (fc00::/7), multicast
// (ff00::/8) or documentation (2001:db8::/32).
bool IsGlobalIpv6(const Ipv6Bytes& ip);

}  // namespace norwik

#endif  // NORWIK_NORWIK_BASE_ADDRESS_H_
