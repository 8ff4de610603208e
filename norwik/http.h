// norwik/http.h
//
// The HTTP client that the address probe and the DNSPod client use. `HttpClient`
// is the seam: callers take an `HttpClient&`, tests hand them a fake.
//
// `CurlHttpClient` is the real one, on libcurl. Each exchange is a new easy
// handle with its own overall time limit, run by one worker thread that owns
// the only multi handle of the client: the multi handle is the pool of kept-
// alive connections, shared by every exchange of the process, and the worker
// is its only user (libcurl's shared connection cache is not thread-safe).
// Redirects are followed by our own loop, not by libcurl, because the rules
// differ (see Do). Thread-safe: any number of threads may call Do at once.
#ifndef NORWIK_NORWIK_HTTP_H_
#define NORWIK_NORWIK_HTTP_H_

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "norwik/error.h"
#include "norwik/proxy.h"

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

struct HttpRequest {
  std::string Method = "GET";  // "GET" or "POST"
  std::string Url;
  std::vector<std::string> Headers;  // "Name: value"
  std::string Body;                  // sent with POST
  std::chrono::milliseconds Timeout = kExchangeTimeout;
  size_t MaxBody = kMaxApiBody;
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
  virtual Result<HttpResponse> Do(const HttpRequest& request) = 0;
};

class CurlHttpClient : public HttpClient {
 public:
  // `userAgent` is sent with every request.
  explicit CurlHttpClient(std::string userAgent = DefaultUserAgent());
  // Ends the worker; exchanges still under way fail.
  ~CurlHttpClient() override;

  // Redirects: 301, 302 and 303 are followed with a GET without body (an error
  // when they name no Location); 307 and 308 repeat the request with its body
  // when they name a Location, and are the reply otherwise; other codes are
  // the reply. A tenth redirect reply fails with kTooManyRedirects. The proxy
  // variables, SSL_CERT_FILE and SSL_CERT_DIR are read at the first exchange.
  Result<HttpResponse> Do(const HttpRequest& request) override;

  // "norwik/VERSION (CONTACT)", the form that DNSPod asks its clients to send.
  static std::string DefaultUserAgent();

 private:
  class Pool;
  struct Settings {
    ProxyEnvironment Proxy;
    std::string CaFile;  // SSL_CERT_FILE
    std::string CaDir;   // SSL_CERT_DIR
  };
  const Settings& settings();

  std::string userAgent_;
  std::once_flag settingsOnce_;
  Settings settings_;
  std::unique_ptr<Pool> pool_;
};

}  // namespace norwik

#endif  // NORWIK_NORWIK_HTTP_H_
