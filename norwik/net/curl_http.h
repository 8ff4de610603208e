// norwik/net/curl_http.h
//
// `CurlHttpClient`, the real HttpClient (http_client.h), on libcurl. Each
// exchange is a task on the event loop (loop.h); each of its requests an easy
// handle on the client's one multi handle (curl_multi.h), which is the pool of
// kept-alive connections shared by every exchange of the process. Redirects
// are followed by our own loop, not by libcurl, because the rules differ (see
// DecideRedirect). Runs on the loop's thread only.
#ifndef NORWIK_NORWIK_NET_CURL_HTTP_H_
#define NORWIK_NORWIK_NET_CURL_HTTP_H_

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "norwik/base/error.h"
#include "norwik/base/task.h"
#include "norwik/net/curl_multi.h"
#include "norwik/net/http_client.h"
#include "norwik/net/proxy.h"
#include "norwik/net/trust_store.h"
#include "norwik/os/loop.h"

namespace norwik {

// Takes out of the easy handle `e` every pointer into the request that set
// it up, before the handle waits idle for another: it is left a GET with no
// body, headers, error buffer or sink.
void ForgetHop(CURL* e);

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

// The error of a request that follows no redirect and got one: "refused to
// follow a 302 redirect (HOST)", the host left out when `location` has none.
std::string RefusedRedirectText(long status, const std::string& location);

// `headers` without those that speak for the sender (Authorization, Cookie,
// Host, and those named in `originOnly`, in any letter case): what a
// redirect to another origin may carry.
std::vector<std::string> HeadersForAnotherOrigin(std::vector<std::string> headers,
                                                 const std::vector<std::string>& originOnly);

class CurlHttpClient : public HttpClient {
 public:
  // `loop` must outlive the client. `userAgent` is sent with every request.
  explicit CurlHttpClient(EventLoop& loop, std::string userAgent = DefaultUserAgent());

  // Follows redirects by DecideRedirect. The proxy variables and the trust
  // store (trust_store.h) are read at the first exchange.
  Task<Result<HttpResponse>> Do(HttpRequest request) override;

  // "norwik/VERSION (CONTACT)", the form that DNSPod asks its clients to send,
  // with the e-mail address given for the build (NORWIK_EMAIL);
  // "norwik/VERSION" without one: the builder's guessed address, which the
  // banner shows, is not sent.
  static std::string DefaultUserAgent();

 private:
  struct Settings {
    ProxyEnvironment Proxy;
    TrustStore Trust;
  };
  const Settings& settings();

  // Easy handles that ended a request, kept for the next request to the
  // same origin: setting one up again costs a fraction of making one.
  struct EasyDeleter {
    void operator()(CURL* e) const { curl_easy_cleanup(e); }
  };
  using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
  EasyHandle takeHandle(const std::string& origin);
  void keepHandle(const std::string& origin, EasyHandle handle);

  CurlMulti multi_;
  std::string userAgent_;
  std::optional<Settings> settings_;
  // The URL last given to ChooseProxy, and its choice.
  std::optional<std::string> proxyUrl_;
  Result<std::string> proxyChoice_;
  // Per origin ("scheme://authority"), the idle handles: at most two for
  // each of at most eight origins.
  std::map<std::string, std::vector<EasyHandle>> idle_;
};

}  // namespace norwik

#endif  // NORWIK_NORWIK_NET_CURL_HTTP_H_
