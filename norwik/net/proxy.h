// norwik/net/proxy.h
//
// Which proxy, if any, an HTTP exchange goes through: a pure function of the
// proxy variables of the environment and the URL, so that every rule is a unit
// test. The HTTP client reads the environment once and hands the result to
// libcurl itself, so that libcurl's own (different) environment handling never
// decides.
#ifndef NORWIK_NORWIK_NET_PROXY_H_
#define NORWIK_NORWIK_NET_PROXY_H_

#include <string>
#include <string_view>

#include "norwik/base/error.h"

namespace norwik {

// The proxy variables, each already resolved between its upper-case and
// lower-case spelling (upper case first, an empty value counting as unset).
struct ProxyEnvironment {
  std::string HttpProxy;   // HTTP_PROXY, else http_proxy
  std::string HttpsProxy;  // HTTPS_PROXY, else https_proxy
  std::string NoProxy;     // NO_PROXY, else no_proxy
  bool Cgi = false;        // REQUEST_METHOD is set

  // Reads the variables from this process's environment.
  static ProxyEnvironment FromProcess();
};

inline constexpr char kCgiProxyRefused[] =
    "refusing to use the proxy from HTTP_PROXY: REQUEST_METHOD is set, so it may come from a "
    "request header";

// The proxy URL for an exchange with `url`, or "" for a direct connection.
// HTTPS URLs use HttpsProxy, else HttpProxy; HTTP URLs use HttpProxy. A proxy
// without a scheme is taken as http://. NO_PROXY exempts "*" (everything), host
// names and their sub-domains ("example.com" and ".example.com" alike), IP
// addresses and CIDR ranges, each optionally with ":port"; loopback hosts
// ("localhost", 127.0.0.0/8, ::1) never use a proxy. In a CGI environment a
// proxy taken from HTTP_PROXY fails with kCgiProxyRefused. A URL that does not
// parse fails with libcurl's URL error text.
Result<std::string> ChooseProxy(const ProxyEnvironment& env, std::string_view url);

}  // namespace norwik

#endif  // NORWIK_NORWIK_NET_PROXY_H_
