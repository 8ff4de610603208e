#include "norwik/base/address.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "norwik/base/text.h"

namespace norwik {
namespace {

using Ipv4 = std::array<uint8_t, 4>;
using Ipv6 = std::array<uint16_t, 8>;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  while (true) {
    size_t at = text.find(sep);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::optional<Ipv4> parseIpv4(std::string_view text) {
  std::vector<std::string_view> parts = split(text, '.');
  if (parts.size() != 4) return std::nullopt;
  Ipv4 out{};
  for (size_t i = 0; i < 4; ++i) {
    if (parts[i].empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : parts[i]) {
      if (!isDigit(c)) return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
      if (value > 255) return std::nullopt;
    }
    out[i] = static_cast<uint8_t>(value);
  }
  return out;
}

std::optional<uint16_t> parseGroup(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    int d = HexDigitValue(c);
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(d);
    if (value > 0xFFFF) return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

// Groups of one side of "::" (or of a whole address without one); the last
// element may be a dotted IPv4 tail when `tailAllowed`. Appends to `groups`.
bool parseGroups(std::string_view text, bool tailAllowed, std::vector<uint16_t>* groups) {
  if (text.empty()) return true;
  std::vector<std::string_view> parts = split(text, ':');
  for (size_t i = 0; i < parts.size(); ++i) {
    if (tailAllowed && i + 1 == parts.size() && parts[i].find('.') != std::string_view::npos) {
      std::optional<Ipv4> v4 = parseIpv4(parts[i]);
      if (!v4) return false;
      groups->push_back(static_cast<uint16_t>((*v4)[0] << 8 | (*v4)[1]));
      groups->push_back(static_cast<uint16_t>((*v4)[2] << 8 | (*v4)[3]));
      continue;
    }
    std::optional<uint16_t> g = parseGroup(parts[i]);
    if (!g) return false;
    groups->push_back(*g);
  }
  return true;
}

std::optional<Ipv6> parseIpv6(std::string_view text) {
  size_t gap = text.find("::");
  std::vector<uint16_t> head;
  std::vector<uint16_t> tail;
  if (gap == std::string_view::npos) {
    if (!parseGroups(text, true, &head) || head.size() != 8) return std::nullopt;
  } else {
    std::string_view before = text.substr(0, gap);
    std::string_view after = text.substr(gap + 2);
    if (after.find("::") != std::string_view::npos) return std::nullopt;
    if (!parseGroups(before, false, &head)) return std::nullopt;
    if (!parseGroups(after, true, &tail)) return std::nullopt;
    if (head.size() + tail.size() > 7) return std::nullopt;  // "::" stands for one group at least
  }
  Ipv6 out{};
  for (size_t i = 0; i < head.size(); ++i) out[i] = head[i];
  for (size_t i = 0; i < tail.size(); ++i) out[8 - tail.size() + i] = tail[i];
  return out;
}

std::string formatIpv4(const Ipv4& ip) {
  std::string out;
  for (size_t i = 0; i < 4; ++i) {
    if (i > 0) out += '.';
    out += std::to_string(ip[i]);
  }
  return out;
}

std::string formatIpv6(const Ipv6& ip) {
  static constexpr char kHex[] = "0123456789abcdef";
  // The longest run of two or more zero groups, the first on a tie.
  int bestStart = -1;
  int bestLen = 1;
  for (int i = 0; i < 8;) {
    if (ip[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && ip[j] == 0) ++j;
    if (j - i > bestLen) {
      bestStart = i;
      bestLen = j - i;
    }
    i = j;
  }
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      out += "::";
      i += bestLen - 1;
      continue;
    }
    if (!out.empty() && !out.ends_with(':')) out += ':';
    uint16_t g = ip[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int d = (g >> shift) & 0xF;
      if (d || started || shift == 0) {
        out += kHex[d];
        started = true;
      }
    }
  }
  return out;
}

// An IPv4-mapped address as its IPv4 address, any other as IPv6 text.
std::string canonicalText(const Ipv6& ip) {
  if (ip[0] == 0 && ip[1] == 0 && ip[2] == 0 && ip[3] == 0 && ip[4] == 0 && ip[5] == 0xFFFF) {
    return formatIpv4({static_cast<uint8_t>(ip[6] >> 8), static_cast<uint8_t>(ip[6] & 0xFF),
                       static_cast<uint8_t>(ip[7] >> 8), static_cast<uint8_t>(ip[7] & 0xFF)});
  }
  return formatIpv6(ip);
}

// Whether the first `bits` bits of `ip` are those of `prefix`.
template <size_t N>
bool inPrefix(const std::array<uint8_t, N>& ip, std::array<uint8_t, N> prefix, int bits) {
  for (size_t i = 0; bits > 0; ++i, bits -= 8) {
    const uint8_t mask = bits >= 8 ? 0xFF : static_cast<uint8_t>(0xFF << (8 - bits));
    if ((ip[i] & mask) != (prefix[i] & mask)) return false;
  }
  return true;
}

}  // namespace

std::string FormatIpv4(const Ipv4Bytes& bytes) { return formatIpv4(bytes); }

std::string FormatIpv6(const Ipv6Bytes& bytes) {
  Ipv6 ip;
  for (size_t i = 0; i < ip.size(); ++i) {
    ip[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  }
  return canonicalText(ip);
}

std::optional<Ipv6Bytes> ParseIpv6Bytes(std::string_view text) {
  if (text.find(':') == std::string_view::npos) return std::nullopt;
  std::optional<Ipv6> groups = parseIpv6(text);
  if (!groups) return std::nullopt;
  Ipv6Bytes out;
  for (size_t i = 0; i < groups->size(); ++i) {
    out[2 * i] = static_cast<uint8_t>((*groups)[i] >> 8);
    out[2 * i + 1] = static_cast<uint8_t>((*groups)[i] & 0xff);
  }
  return out;
}

Result<std::string> CanonicalIp(std::string_view text) {
  if (text.find(':') == std::string_view::npos) {
    std::optional<Ipv4> v4 = parseIpv4(text);
    if (!v4) return {{}, Error::Failure(kIpNotFound)};
    return {formatIpv4(*v4), Error()};
  }
  std::optional<Ipv6> v6 = parseIpv6(text);
  if (!v6) return {{}, Error::Failure(kIpNotFound)};
  return {canonicalText(*v6), Error()};
}

bool MayBePublic(std::string_view canonical) {
  if (std::optional<Ipv4> v4 = parseIpv4(canonical)) {
    const Ipv4& ip = *v4;
    return ip[0] != 0 && ip[0] != 127 && !(ip[0] == 169 && ip[1] == 254) && (ip[0] & 0xF0) != 224;
  }
  std::optional<Ipv6> v6 = parseIpv6(canonical);
  if (!v6) return false;
  const Ipv6& ip = *v6;
  const bool zeroHead = ip[0] == 0 && ip[1] == 0 && ip[2] == 0 && ip[3] == 0 && ip[4] == 0 &&
                        ip[5] == 0 && ip[6] == 0;
  if (zeroHead && (ip[7] == 0 || ip[7] == 1)) return false;  // unspecified, loopback
  if ((ip[0] & 0xFFC0) == 0xFE80) return false;              // link-local
  return (ip[0] & 0xFF00) != 0xFF00;                         // multicast
}

bool IsGlobalIpv4(const Ipv4Bytes& ip) {
  struct Range {
    Ipv4Bytes prefix;
    int bits;
  };
  static constexpr Range kNotGlobal[] = {
      {{0, 0, 0, 0}, 8},     {{10, 0, 0, 0}, 8},      {{100, 64, 0, 0}, 10},
      {{127, 0, 0, 0}, 8},   {{169, 254, 0, 0}, 16},  {{172, 16, 0, 0}, 12},
      {{192, 0, 0, 0}, 24},  {{192, 0, 2, 0}, 24},    {{192, 168, 0, 0}, 16},
      {{198, 18, 0, 0}, 15}, {{198, 51, 100, 0}, 24}, {{203, 0, 113, 0}, 24},
      {{224, 0, 0, 0}, 3},
  };
  return std::none_of(std::begin(kNotGlobal), std::end(kNotGlobal),
                      [&](const Range& r) { return inPrefix(ip, r.prefix, r.bits); });
}

bool IsGlobalIpv6(const Ipv6Bytes& ip) {
  static constexpr Ipv6Bytes kZero{};
  Ipv6Bytes loopback{};
  loopback[15] = 1;
  if (ip == kZero || ip == loopback) return false;
  Ipv6Bytes mapped{};
  mapped[10] = mapped[11] = 0xFF;
  struct Range {
    Ipv6Bytes prefix;
    int bits;
  };
  const Range kNotGlobal[] = {
      {mapped, 96},
      {{0xFE, 0x80}, 10},              // link-local
      {{0xFE, 0xC0}, 10},              // site-local
      {{0xFC}, 7},                     // unique-local
      {{0xFF}, 8},                     // multicast
      {{0x20, 0x01, 0x0D, 0xB8}, 32},  // documentation
  };
  return std::none_of(std::begin(kNotGlobal), std::end(kNotGlobal),
                      [&](const Range& r) { return inPrefix(ip, r.prefix, r.bits); });
}

}  // namespace norwik
