// norwik/net/http.h
//
// The HTTP client that the address probe and the DNSPod client use. `HttpClient`
// is the seam: callers take an `HttpClient&`, tests hand them a fake.
//
// `CurlHttpClient` is the real one, on libcurl. Each exchange is a task on the
// event loop (loop.h); each of its requests a new easy handle on the client's
// one multi handle (curl_multi.h), which is the pool of kept-alive connections
// shared by every exchange of the process. Redirects are followed by our own loop, not
// by libcurl, because the rules differ (see DecideRedirect). Runs on the
// loop's thread only.
#ifndef NORWIK_NORWIK_NET_HTTP_H_
#define NORWIK_NORWIK_NET_HTTP_H_

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "norwik/base/error.h"
#include "norwik/base/ip_family.h"
#include "norwik/base/task.h"
#include "norwik/net/curl_multi.h"
#include "norwik/net/proxy.h"
#include "norwik/net/trust_store.h"
#include "norwik/os/loop.h"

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

enum class HttpMethod { kGet, kPost };

// "GET" or "POST".
const char* HttpMethodName(HttpMethod method);

struct HttpRequest {
  HttpMethod Method = HttpMethod::kGet;
  std::string Url;
  std::vector<std::string> Headers;  // "Name: value"
  std::string Body;                  // sent with POST
  std::chrono::milliseconds Timeout = kExchangeTimeout;
  size_t MaxBody = kMaxApiBody;
  // The family of the connection to the server. Through a proxy it is not
  // ours to choose: the connection to the proxy takes either.
  IpFamily Family = IpFamily::kAny;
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

// What a redirect reply asks of the exchange.
struct RedirectStep {
  enum Kind {
    kFinal,            // the reply is the exchange's answer
    kFollowWithGet,    // request the Location with a GET without body
    kFollowSameMethod, // request the Location again with the same method and body
    kFail,             // the exchange fails with `Error`
  };
  Kind Action = kFinal;
  std::string Error;
};

// The redirect rules, given a reply's status, the URL just requested, the
// reply's Location as an absolute URL ("" when none), whether the request
// carried a body, and the requests the exchange has made so far, this one
// included: 301, 302 and 303 are followed with a GET (an error without a
// Location); 307 and 308 repeat the request when they name a Location and
// are the answer otherwise; other codes are the answer. Following past
// kMaxRequests requests fails with kTooManyRedirects. What a request carries
// (the API's token) stays where it was sent: a redirect from https to http
// is never followed, and a 307 or 308 that would repeat a body is followed
// only to the same scheme, host and port; both fail with an error that names
// the refused host (never the path or query).
RedirectStep DecideRedirect(long status, const std::string& fromUrl, const std::string& location,
                            bool withBody, int requestsSoFar);

// The host that `url` names, in lower case; "" when it does not parse. For
// texts that must not show a URL's path, query or credentials.
std::string UrlHost(const std::string& url);

// Whether `a` and `b` lead to the same scheme, host and port.
bool SameOrigin(const std::string& a, const std::string& b);

// The error of a request that follows no redirect and got one: "refused to
// follow a 302 redirect (HOST)", the host left out when `location` has none.
std::string RefusedRedirectText(long status, const std::string& location);

// `headers` without those that speak for the sender (Authorization, Cookie,
// Host and the X-TC-* headers of a signed request): what a redirect to
// another origin may carry.
std::vector<std::string> HeadersForAnotherOrigin(std::vector<std::string> headers);

class CurlHttpClient : public HttpClient {
 public:
  // `loop` must outlive the client. `userAgent` is sent with every request.
  explicit CurlHttpClient(EventLoop& loop, std::string userAgent = DefaultUserAgent());

  // Follows redirects by DecideRedirect. The proxy variables and the trust
  // store (trust_store.h) are read at the first exchange.
  Task<Result<HttpResponse>> Do(HttpRequest request) override;

  // "norwik/VERSION (CONTACT)", the form that DNSPod asks its clients to send,
  // with the build's contact e-mail; "norwik/VERSION" when it has none.
  static std::string DefaultUserAgent();

 private:
  struct Settings {
    ProxyEnvironment Proxy;
    TrustStore Trust;
  };
  const Settings& settings();

  CurlMulti multi_;
  std::string userAgent_;
  std::optional<Settings> settings_;
};

}  // namespace norwik

#endif  // NORWIK_NORWIK_NET_HTTP_H_
