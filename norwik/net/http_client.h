// norwik/net/http_client.h
//
// The HTTP client's seam: what the address probe and the providers ask of
// an exchange, and what comes back. Callers take an `HttpClient&`; the real
// one is CurlHttpClient (curl_http.h), tests hand them a fake. Knows neither
// libcurl nor the event loop beyond the Task type.
#ifndef NORWIK_NORWIK_NET_HTTP_CLIENT_H_
#define NORWIK_NORWIK_NET_HTTP_CLIENT_H_

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "norwik/base/error.h"
#include "norwik/base/ip_family.h"
#include "norwik/base/task.h"

namespace norwik {

// Every exchange ends after this long: connecting, each redirect hop and the
// whole body together.
inline constexpr std::chrono::milliseconds kExchangeTimeout = std::chrono::seconds(10);
// The largest decoded reply body that an exchange accepts.
inline constexpr size_t kMaxApiBody = 16 * 1024 * 1024;
inline constexpr size_t kMaxProbeBody = 1024 * 1024;
// Requests that make up one exchange at most.
inline constexpr int kMaxRequests = 10;
inline constexpr char kTooManyRedirects[] = "stopped after 10 redirects";

// kPatch: a POST's body under the PATCH method (a JSON API's partial
// change).
enum class HttpMethod { kGet, kPost, kPatch };

// "GET", "POST" or "PATCH".
inline const char* HttpMethodName(HttpMethod method) {
  switch (method) {
    case HttpMethod::kPost:
      return "POST";
    case HttpMethod::kPatch:
      return "PATCH";
    case HttpMethod::kGet:
      break;
  }
  return "GET";
}

struct HttpRequest {
  HttpMethod Method = HttpMethod::kGet;
  std::string Url;
  std::vector<std::string> Headers;  // "Name: value"
  // The names (in any letter case) of headers that speak for the sender, a
  // signature's, say: a redirect to another origin drops them, as it drops
  // Authorization, Cookie and Host of every request.
  std::vector<std::string> OriginOnlyHeaders;
  std::string Body;  // sent with POST and PATCH
  std::chrono::milliseconds Timeout = kExchangeTimeout;
  size_t MaxBody = kMaxApiBody;
  // The family of the connection to the server. Through a proxy it is not
  // ours to choose: the connection to the proxy takes either.
  IpFamily Family = IpFamily::kAny;
  // The local interface the connection goes out through, whatever the
  // routing table says ("" lets it choose): an echo request that must learn
  // the address of an uplink that is not the default route.
  std::string Interface;
  // Whether a redirect is followed (by DecideRedirect). A signed request
  // says no: then any 3xx reply fails the exchange with
  // RefusedRedirectText, and nothing goes anywhere else.
  bool FollowRedirects = true;
};

struct HttpResponse {
  long Status = 0;
  std::string Body;
  // What the exchange cost, for tests and the benchmark: requests sent and
  // connections opened, and the HTTP version of the last reply (11, 2, ...).
  int Requests = 0;
  long NewConnections = 0;
  long HttpVersion = 0;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // One exchange: the final reply whatever its status code, or the error that
  // ended the exchange (a transport failure's libcurl text, a redirect error,
  // a body over `MaxBody`).
  virtual Task<Result<HttpResponse>> Do(HttpRequest request) = 0;
};

}  // namespace norwik

#endif  // NORWIK_NORWIK_NET_HTTP_CLIENT_H_
