#include "norwik/net/probe.h"

#include <vector>

#include "ini/unicode_space.h"
#include "norwik/net/curl_url.h"

namespace norwik {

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

Task<Result<std::string>> GetPublicNetworkIp(HttpClient& http, std::string url, IpFamily family,
                                             std::chrono::milliseconds timeout,
                                             std::string interface) {
  HttpRequest request;
  request.Url = std::move(url);
  request.Timeout = timeout;
  request.MaxBody = kMaxProbeBody;
  request.Family = family;
  request.Interface = std::move(interface);
  auto [response, err] = co_await http.Do(std::move(request));
  if (err.Failed()) co_return {{}, err};
  Result<std::string> ip = ParseProbeBody(response.Body, family);
  if (!ip.Err.Failed() && !MayBePublic(ip.Value)) {
    co_return {{}, Error::Failure(kNotPublic + ip.Value)};
  }
  co_return ip;
}

Task<Result<std::string>> GetPublicNetworkIp(HttpClient& http, std::vector<std::string> urls,
                                             IpFamily family, std::chrono::milliseconds timeout,
                                             std::string interface) {
  std::string reasons;
  Error last = Error::Failure(kIpNotFound);
  for (const std::string& url : urls) {
    Result<std::string> probed = co_await GetPublicNetworkIp(http, url, family, timeout, interface);
    if (!probed.Err.Failed()) co_return probed;
    last = probed.Err;
    if (!reasons.empty()) reasons += "；";
    reasons += UrlHost(url) + "：" + probed.Err.Text();
  }
  if (urls.size() > 1) last = Error::Failure(reasons);
  co_return {{}, last};
}

}  // namespace norwik
