#include "norwik/net/proxy.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "ini/unicode_space.h"
#include "norwik/net/curl_url.h"

namespace norwik {
namespace {

std::string getenvFirst(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* v = std::getenv(name);
    if (v && *v) return v;
  }
  return {};
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// An IP address as 16 bytes (IPv4 as its IPv4-mapped IPv6 form).
struct Ip {
  std::array<unsigned char, 16> bytes{};
  bool v4 = false;
};

std::optional<Ip> parseIp(std::string_view text) {
  std::string s(text);
  Ip ip;
  unsigned char v4[4];
  if (inet_pton(AF_INET, s.c_str(), v4) == 1) {
    ip.bytes[10] = ip.bytes[11] = 0xFF;
    std::memcpy(ip.bytes.data() + 12, v4, 4);
    ip.v4 = true;
    return ip;
  }
  if (inet_pton(AF_INET6, s.c_str(), ip.bytes.data()) == 1) return ip;
  return std::nullopt;
}

bool isLoopback(std::string_view host) {
  if (host == "localhost") return true;
  std::optional<Ip> ip = parseIp(host);
  if (!ip) return false;
  if (ip->v4) return ip->bytes[12] == 127;
  static constexpr std::array<unsigned char, 16> kV6Loopback = {0, 0, 0, 0, 0, 0, 0, 0,
                                                                0, 0, 0, 0, 0, 0, 0, 1};
  return ip->bytes == kV6Loopback;
}

bool prefixMatches(const Ip& net, int bits, const Ip& ip) {
  for (int i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
    unsigned char mask = bits >= 8 ? 0xFF : static_cast<unsigned char>(0xFF << (8 - bits));
    if ((net.bytes[i] & mask) != (ip.bytes[i] & mask)) return false;
  }
  return true;
}

// Splits "host", "host:port", "[v6]", "[v6]:port" or a bare IPv6 address.
void splitHostPort(std::string_view entry, std::string_view* host, std::string_view* port) {
  *port = {};
  if (entry.starts_with('[')) {
    size_t close = entry.find(']');
    if (close != std::string_view::npos) {
      *host = entry.substr(1, close - 1);
      if (entry.substr(close + 1).starts_with(':')) *port = entry.substr(close + 2);
      return;
    }
  }
  size_t colon = entry.rfind(':');
  if (colon != std::string_view::npos && entry.find(':') == colon) {
    *host = entry.substr(0, colon);
    *port = entry.substr(colon + 1);
  } else {
    *host = entry;  // no port, or an IPv6 address without brackets
  }
}

// Whether one NO_PROXY entry (lower case, trimmed) covers host:port.
bool entryMatches(std::string_view entry, std::string_view host, std::string_view port) {
  if (size_t slash = entry.find('/'); slash != std::string_view::npos) {
    std::optional<Ip> net = parseIp(entry.substr(0, slash));
    std::optional<Ip> ip = parseIp(host);
    std::string_view lenText = entry.substr(slash + 1);
    int bits = -1;
    auto [end, ec] = std::from_chars(lenText.data(), lenText.data() + lenText.size(), bits);
    if (!net || !ip || ec != std::errc() || end != lenText.data() + lenText.size()) return false;
    if (net->v4) bits += 96;
    if (bits < 0 || bits > 128 || (net->v4 && bits < 96)) return false;
    return prefixMatches(*net, bits, *ip);
  }
  std::string_view entryHost;
  std::string_view entryPort;
  splitHostPort(entry, &entryHost, &entryPort);
  if (!entryPort.empty() && entryPort != port) return false;
  if (std::optional<Ip> net = parseIp(entryHost)) {
    std::optional<Ip> ip = parseIp(host);
    return ip && ip->bytes == net->bytes;
  }
  if (entryHost.starts_with("*.")) entryHost.remove_prefix(1);
  if (entryHost.starts_with('.')) entryHost.remove_prefix(1);
  if (entryHost.empty()) return false;
  if (host == entryHost) return true;
  return host.size() > entryHost.size() && host.ends_with(entryHost) &&
         host[host.size() - entryHost.size() - 1] == '.';
}

bool exempt(std::string_view noProxy, std::string_view host, std::string_view port) {
  std::string list = lower(noProxy);
  std::string_view rest = list;
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view entry = ini::TrimSpace(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (entry == "*") return true;
    if (!entry.empty() && entryMatches(entry, host, port)) return true;
  }
  return false;
}

}  // namespace

ProxyEnvironment ProxyEnvironment::FromProcess() {
  ProxyEnvironment env;
  env.HttpProxy = getenvFirst("HTTP_PROXY", "http_proxy");
  env.HttpsProxy = getenvFirst("HTTPS_PROXY", "https_proxy");
  env.NoProxy = getenvFirst("NO_PROXY", "no_proxy");
  const char* method = std::getenv("REQUEST_METHOD");
  env.Cgi = method && *method;
  return env;
}

Result<std::string> ChooseProxy(const ProxyEnvironment& env, std::string_view url) {
  auto [u, parseErr] = ParseUrl(url);
  if (parseErr.Failed()) return {{}, parseErr};
  auto [scheme, schemeErr] = UrlPart(u, CURLUPART_SCHEME);
  if (schemeErr.Failed()) return {{}, schemeErr};
  auto [rawHost, hostErr] = UrlPart(u, CURLUPART_HOST);
  if (hostErr.Failed()) return {{}, hostErr};
  auto [port, portErr] = UrlPart(u, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (portErr.Failed()) return {{}, portErr};

  std::string host = lower(rawHost);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (size_t zone = host.find('%'); zone != std::string::npos) host.resize(zone);

  std::string proxy;
  bool fromHttpProxy = false;
  scheme = lower(scheme);
  if (scheme == "https" && !env.HttpsProxy.empty()) {
    proxy = env.HttpsProxy;
  } else if (scheme == "http" || scheme == "https") {
    proxy = env.HttpProxy;
    fromHttpProxy = !proxy.empty();
  }
  if (proxy.empty() || isLoopback(host) || exempt(env.NoProxy, host, port)) return {"", Error()};
  if (fromHttpProxy && env.Cgi) return {{}, Error::Failure(kCgiProxyRefused)};
  if (proxy.find("://") == std::string::npos) proxy = "http://" + proxy;
  return {proxy, Error()};
}

}  // namespace norwik
