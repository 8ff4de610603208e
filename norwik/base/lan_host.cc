#include "norwik/base/lan_host.h"

#include <algorithm>

#include "norwik/base/text.h"

namespace norwik {
namespace {

// The six bytes of a MAC address written "00:11:32:12:34:56" or with "-".
std::optional<std::array<uint8_t, 6>> parseMac(std::string_view text) {
  if (text.size() != 17) return std::nullopt;
  const char sep = text[2];
  if (sep != ':' && sep != '-') return std::nullopt;
  std::array<uint8_t, 6> mac{};
  for (size_t i = 0; i < mac.size(); ++i) {
    const int hi = HexDigitValue(text[3 * i]);
    const int lo = HexDigitValue(text[3 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    if (i + 1 < mac.size() && text[3 * i + 2] != sep) return std::nullopt;
    mac[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return mac;
}

// Whether bit `i` (0: the top bit) of `bytes` is set.
bool bitSet(const Ipv6Bytes& bytes, int i) { return bytes[i / 8] & (0x80 >> (i % 8)); }

}  // namespace

Result<HostIdentifier> ParseHostIdentifier(std::string_view text) {
  HostIdentifier out;
  out.Text = std::string(text);
  if (std::optional<std::array<uint8_t, 6>> mac = parseMac(text)) {
    out.FromMac = true;
    const std::array<uint8_t, 6>& m = *mac;
    out.Bits = {0,    0,    0,    0,    0,    0,    0,   0, static_cast<uint8_t>(m[0] ^ 0x02),
                m[1], m[2], 0xff, 0xfe, m[3], m[4], m[5]};
    return {out, Error()};
  }
  const std::optional<Ipv6Bytes> bits = ParseIpv6Bytes(text);
  if (!bits) {
    return {{},
            Error::Failure("an interface identifier is written as an IPv6 address "
                           "(::1234) or a MAC address (00:11:32:12:34:56)")};
  }
  if (std::any_of(bits->begin(), bits->begin() + 8, [](uint8_t b) { return b != 0; })) {
    return {{}, Error::Failure("an interface identifier has its top 64 bits zero (::1234)")};
  }
  // Behind any prefix, a host part of zeros is the subnet-router anycast
  // address, which the router answers for: no host's own.
  if (std::all_of(bits->begin(), bits->end(), [](uint8_t b) { return b == 0; })) {
    return {{},
            Error::Failure("an interface identifier of all zeros is the subnet-router "
                           "anycast address, not a host's")};
  }
  out.Bits = *bits;
  return {out, Error()};
}

Result<std::string> JoinHostAddress(const Ipv6Bytes& source, int prefixLength,
                                    const HostIdentifier& host) {
  const int kept = std::clamp(prefixLength, 64, 128);
  bool fits = !(host.FromMac && prefixLength > 64);
  for (int i = 64; fits && i < kept; ++i) fits = !bitSet(host.Bits, i);
  if (!fits) {
    return {{},
            Error::Failure("ip6_host " + host.Text + " does not fit a /" +
                           std::to_string(prefixLength) + " prefix")};
  }
  Ipv6Bytes joined = host.Bits;
  for (int i = 0; i < kept; ++i) {
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (i % 8));
    joined[i / 8] = static_cast<uint8_t>((joined[i / 8] & ~mask) | (source[i / 8] & mask));
  }
  return {FormatIpv6(joined), Error()};
}

}  // namespace norwik
