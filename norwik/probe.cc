#include "norwik/probe.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "ini/unicode_space.h"

namespace norwik {
namespace {

using Ipv4 = std::array<uint8_t, 4>;
using Ipv6 = std::array<uint16_t, 8>;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigit(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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
    int d = hexDigit(c);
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

}  // namespace

std::string FormatIpv4(const std::array<uint8_t, 4>& bytes) { return formatIpv4(bytes); }

std::string FormatIpv6(const std::array<uint8_t, 16>& bytes) {
  Ipv6 ip;
  for (size_t i = 0; i < ip.size(); ++i) {
    ip[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  }
  return canonicalText(ip);
}

const char* FamilyName(IpFamily family) {
  switch (family) {
    case IpFamily::kIpv4:
      return "IPv4";
    case IpFamily::kIpv6:
      return "IPv6";
    case IpFamily::kAny:
      break;
  }
  return "IP";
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

Result<std::string> ParseProbeBody(std::string_view body, IpFamily family) {
  const std::string_view text = ini::TrimSpace(body);
  // A page of text is no address: refused before it is split into parts.
  if (text.size() > kMaxAddressText) return {{}, Error::Failure(kIpNotFound)};
  Result<std::string> ip = CanonicalIp(text);
  if (ip.Err.Failed() || family == IpFamily::kAny) return ip;
  const IpFamily got = ip.Value.find(':') == std::string::npos ? IpFamily::kIpv4 : IpFamily::kIpv6;
  if (got != family) {
    return {{}, Error::Failure(std::string("not an ") + FamilyName(family) + " address: " +
                               ip.Value)};
  }
  return ip;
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

Task<Result<std::string>> GetPublicNetworkIp(HttpClient& http, std::string url, IpFamily family,
                                             std::chrono::milliseconds timeout) {
  HttpRequest request;
  request.Url = std::move(url);
  request.Timeout = timeout;
  request.MaxBody = kMaxProbeBody;
  request.Family = family;
  auto [response, err] = co_await http.Do(std::move(request));
  if (err.Failed()) co_return {{}, err};
  Result<std::string> ip = ParseProbeBody(response.Body, family);
  if (!ip.Err.Failed() && !MayBePublic(ip.Value)) {
    co_return {{}, Error::Failure(kNotPublic + ip.Value)};
  }
  co_return ip;
}

Task<Result<std::string>> GetPublicNetworkIp(HttpClient& http, std::vector<std::string> urls,
                                             IpFamily family, std::chrono::milliseconds timeout) {
  std::string reasons;
  Error last = Error::Failure(kIpNotFound);
  for (const std::string& url : urls) {
    Result<std::string> probed = co_await GetPublicNetworkIp(http, url, family, timeout);
    if (!probed.Err.Failed()) co_return probed;
    last = probed.Err;
    if (!reasons.empty()) reasons += "；";
    reasons += UrlHost(url) + "：" + probed.Err.Text();
  }
  if (urls.size() > 1) last = Error::Failure(reasons);
  co_return {{}, last};
}

}  // namespace norwik
