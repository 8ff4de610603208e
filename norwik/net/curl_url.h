// norwik/net/curl_url.h
//
// libcurl's URL parser, with owners for what it hands out: the URL rules of
// the proxy choice and of redirects are libcurl's own, so that they agree
// with the transfers. Pure apart from allocation; safe on any thread.
#ifndef NORWIK_NORWIK_NET_CURL_URL_H_
#define NORWIK_NORWIK_NET_CURL_URL_H_

#include <curl/curl.h>

#include <memory>
#include <string>
#include <string_view>

#include "norwik/base/error.h"

namespace norwik {

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, CurlUrlDeleter>;

// `url` parsed; the error is libcurl's text ("Bad scheme", ...).
Result<UrlHandle> ParseUrl(std::string_view url);

// One part of a parsed URL (`flags` as curl_url_get takes them); the error is
// libcurl's text, also for a part the URL does not have.
Result<std::string> UrlPart(const UrlHandle& url, CURLUPart part, unsigned flags = 0);

// Where a URL leads: scheme and host in lower case, the port (the scheme's
// own when none is written) and, for a link-local IPv6 host, the link's zone.
// All empty when it does not parse.
struct UrlOrigin {
  std::string Scheme;
  std::string Host;
  std::string Port;
  std::string Zone;
  bool operator==(const UrlOrigin&) const = default;
};
UrlOrigin OriginOf(const std::string& url);

// The host that `url` names, in lower case; "" when it does not parse. For
// texts that must not show a URL's path, query or credentials.
std::string UrlHost(const std::string& url);

// Whether `a` and `b` lead to the same scheme, host and port.
bool SameOrigin(const std::string& a, const std::string& b);

}  // namespace norwik

#endif  // NORWIK_NORWIK_NET_CURL_URL_H_
