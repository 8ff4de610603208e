#include "norwik/net/curl_http.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

#include "norwik/base/environment.h"
#include "norwik/base/url.h"
#include "norwik/net/curl_url.h"
#include "norwik/os/iface.h"

namespace norwik {
namespace {

// TCP keep-alive probes on pooled connections, every this many seconds.
constexpr long kKeepAliveSeconds = 30;
// A pooled connection idle for longer than this is closed, not reused.
constexpr long kMaxIdleSeconds = 90;

// A reply body larger than this reserves its whole cap at once.
constexpr size_t kReserveAbove = 64 * 1024;
constexpr char kContentTypeHeader[] = "content-type:";

struct EasyDeleter {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

// Idle easy handles kept for reuse: per origin, and origins.
constexpr size_t kIdleHandlesPerOrigin = 2;
constexpr size_t kIdleOrigins = 8;

// libcurl's built-in CA file or directory (CURLINFO_CAINFO or
// CURLINFO_CAPATH); "" when it has none.
std::string curlDefault([[maybe_unused]] CURLINFO what) {
#if LIBCURL_VERSION_NUM < 0x075400  // 7.84 first told them
  return "";
#else
  EasyHandle e(curl_easy_init());
  char* path = nullptr;
  if (!e || curl_easy_getinfo(e.get(), what, &path) != CURLE_OK || !path) return "";
  return path;
#endif
}

// The reply body of one request, capped.
struct BodySink {
  std::string body;
  size_t max = 0;
  bool overflow = false;

  static size_t Write(char* data, size_t size, size_t count, void* self) {
    auto* sink = static_cast<BodySink*>(self);
    size_t n = size * count;
    if (sink->body.size() + n > sink->max) {
      sink->overflow = true;
      return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    // A large body gets room for the most it may grow to at once: the pages
    // are touched only as they fill, where growing by doubling would copy
    // the body each time and hold the old and the new copy together.
    if (sink->body.size() + n > kReserveAbove && sink->body.capacity() < sink->max) {
      sink->body.reserve(sink->max);
    }
    sink->body.append(data, n);
    return n;
  }
};

// One request of an exchange: the easy handle and what it points to. The
// handle is declared last so that it goes first.
struct Hop {
  char errorText[CURL_ERROR_SIZE] = "";
  BodySink sink;
  // The header list, its nodes our own: libcurl reads the list while the
  // transfer runs and neither changes nor frees it, so the nodes point at
  // strings that outlive the transfer instead of copies.
  std::vector<curl_slist> headers;
  std::unique_ptr<CURL, void (*)(CURL*)> easy{nullptr, curl_easy_cleanup};
};

// What a request is made of, apart from the pool.
struct HopRequest {
  const std::string& url;
  const std::vector<std::string>& headers;
  const std::string* body;  // null: a GET
  const char* method;       // with a body: "PATCH", or null for a POST
  long timeoutMs;
  size_t maxBody;
  const std::string& proxy;
  IpFamily family;
  const std::string& interface;  // "": the routing table's choice
};

// The system sends no header of its own: these take out libcurl's defaults.
constexpr char kNoAccept[] = "Accept:";
constexpr char kNoExpect[] = "Expect:";

// Links `hop`'s header list: libcurl's defaults taken out, then `headers`.
void linkHeaders(Hop& hop, const std::vector<std::string>& headers) {
  hop.headers.clear();
  hop.headers.reserve(2 + headers.size());
  // libcurl takes the list as `char*` and only reads it.
  hop.headers.push_back({const_cast<char*>(kNoAccept), nullptr});
  hop.headers.push_back({const_cast<char*>(kNoExpect), nullptr});
  for (const std::string& h : headers) {
    hop.headers.push_back({const_cast<char*>(h.c_str()), nullptr});
  }
  for (size_t i = 0; i + 1 < hop.headers.size(); ++i) hop.headers[i].next = &hop.headers[i + 1];
}

// Sets what every request on the new easy handle `e` shares, which no request
// changes afterwards: the handle keeps it from one request to the next.
void setUpNewHandle(CURL* e, const std::string& userAgent, const TrustStore& trust) {
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
  curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, kMaxIdleSeconds);
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(e, CURLOPT_USERAGENT, userAgent.c_str());
  curl_easy_setopt(e, CURLOPT_NOPROXY, "");
  // TLS 1.2 or later, whatever floor the system's OpenSSL configuration sets,
  // to the server and to an HTTPS proxy alike; both are checked against the
  // same trust store.
  curl_easy_setopt(e, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
  curl_easy_setopt(e, CURLOPT_PROXY_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
  if (trust.DirectoryOnly) {
    curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(e, CURLOPT_PROXY_CAINFO, nullptr);
  } else if (!trust.CaFile.empty()) {
    curl_easy_setopt(e, CURLOPT_CAINFO, trust.CaFile.c_str());
    curl_easy_setopt(e, CURLOPT_PROXY_CAINFO, trust.CaFile.c_str());
  }
  if (!trust.CaDir.empty()) {
    curl_easy_setopt(e, CURLOPT_CAPATH, trust.CaDir.c_str());
    curl_easy_setopt(e, CURLOPT_PROXY_CAPATH, trust.CaDir.c_str());
  }
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &BodySink::Write);
}

// Sets up `hop`, whose handle is new (setUpNewHandle) or one that ended an
// earlier request, for `r`: every option that a request may set differently
// from the one before is set, so that nothing of the earlier request is left.
// False when `hop` has no handle.
bool setUpHop(Hop& hop, const HopRequest& r) {
  hop.sink.max = r.maxBody;
  linkHeaders(hop, r.headers);

  CURL* e = hop.easy.get();
  if (!e) return false;
  curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, hop.errorText);
  // The exchange's time left covers connecting too: no separate connect limit.
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, r.timeoutMs);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, hop.headers.data());
  curl_easy_setopt(e, CURLOPT_PROXY, r.proxy.c_str());
  long resolve = CURL_IPRESOLVE_WHATEVER;
  if (r.proxy.empty() && r.family != IpFamily::kAny) {
    resolve = r.family == IpFamily::kIpv4 ? CURL_IPRESOLVE_V4 : CURL_IPRESOLVE_V6;
  }
  curl_easy_setopt(e, CURLOPT_IPRESOLVE, resolve);
  // "if!": the interface by name alone, never an address or host of that name.
  curl_easy_setopt(e, CURLOPT_INTERFACE,
                   r.interface.empty() ? nullptr : ("if!" + r.interface).c_str());
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &hop.sink);
  if (r.body) {
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body->size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body->data());
  } else {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.body ? r.method : nullptr);
  return true;
}

// The "scheme://authority" that `url` starts with, as written: which idle
// handles a request takes. Two spellings of one origin merely keep two.
std::string originKey(const std::string& url) {
  const UrlParts parts = SplitUrl(url);
  if (parts.Scheme.empty()) return url;
  return std::string(parts.Scheme) + "://" + std::string(parts.Authority);
}

// The error of a transfer that did not complete.
Error transferError(const Hop& hop, CURLcode rc) {
  if (hop.sink.overflow) {
    return Error::Failure("reply body larger than " + std::to_string(hop.sink.max) + " bytes");
  }
  return Error::Failure(hop.errorText[0] ? hop.errorText : curl_easy_strerror(rc));
}

}  // namespace

void ForgetHop(CURL* e) {
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, nullptr);
  // Setting the body, even to none, makes the handle a POST: the GET last.
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, nullptr);
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, nullptr);
}

RedirectStep DecideRedirect(long status, const std::string& fromUrl, const std::string& location,
                            bool withBody, int requestsSoFar) {
  const bool withGet = status == 301 || status == 302 || status == 303;
  const bool sameMethod = (status == 307 || status == 308) && !location.empty();
  if (withGet && location.empty()) {
    return {RedirectStep::kFail, std::to_string(status) + " reply without a Location header"};
  }
  if (!withGet && !sameMethod) return {RedirectStep::kFinal, ""};
  if (requestsSoFar >= kMaxRequests) return {RedirectStep::kFail, kTooManyRedirects};

  const UrlOrigin from = OriginOf(fromUrl);
  const UrlOrigin to = OriginOf(location);
  if (from.Scheme == "https" && to.Scheme == "http") {
    return {RedirectStep::kFail, "refused a redirect from https to http (" + to.Host + ")"};
  }
  if (sameMethod && withBody && (to.Scheme.empty() || !(from == to))) {
    return {RedirectStep::kFail,
            "refused to repeat the request at another origin (" + to.Host + ")"};
  }
  return {withGet ? RedirectStep::kFollowWithGet : RedirectStep::kFollowSameMethod, ""};
}

std::string RefusedRedirectText(long status, const std::string& location) {
  const std::string host = UrlHost(location);
  return "refused to follow a " + std::to_string(status) + " redirect" +
         (host.empty() ? "" : " (" + host + ")");
}

std::vector<std::string> HeadersForAnotherOrigin(std::vector<std::string> headers,
                                                 const std::vector<std::string>& originOnly) {
  std::erase_if(headers, [&](const std::string& h) {
    const std::string name = h.substr(0, h.find(':'));
    for (const char* own : {"authorization", "cookie", "host"}) {
      if (strcasecmp(name.c_str(), own) == 0) return true;
    }
    return std::any_of(originOnly.begin(), originOnly.end(), [&](const std::string& marked) {
      return strcasecmp(name.c_str(), marked.c_str()) == 0;
    });
  });
  return headers;
}

CurlHttpClient::CurlHttpClient(EventLoop& loop, std::string userAgent)
    : multi_(loop), userAgent_(std::move(userAgent)) {}

std::string CurlHttpClient::DefaultUserAgent() {
  const std::string contact = NORWIK_USER_AGENT_CONTACT;
  return std::string("norwik/") + NORWIK_VERSION + (contact.empty() ? "" : " (" + contact + ")");
}

const CurlHttpClient::Settings& CurlHttpClient::settings() {
  if (!settings_) {
    settings_ = Settings{ProxyEnvironment::FromProcess(),
                         ChooseTrustStore(GetenvOrEmpty("SSL_CERT_FILE"),
                                          GetenvOrEmpty("SSL_CERT_DIR"), curlDefault(CURLINFO_CAINFO),
                                          curlDefault(CURLINFO_CAPATH))};
  }
  return *settings_;
}

namespace {

// Readies `request`, which was first sent to `origin`, for the hop to `next`
// that `step` follows.
void readyNextHop(HttpRequest& request, const RedirectStep& step, const std::string& origin,
                  std::string next, bool& sendBody) {
  if (step.Action == RedirectStep::kFollowWithGet) {
    sendBody = false;
    request.Body.clear();
    std::erase_if(request.Headers, [](const std::string& h) {
      return strncasecmp(h.c_str(), kContentTypeHeader, sizeof kContentTypeHeader - 1) == 0;
    });
  }
  // What speaks for the sender stays with the origin it was meant for, also
  // on the way back from elsewhere.
  if (!SameOrigin(origin, next)) {
    request.Headers = HeadersForAnotherOrigin(std::move(request.Headers), request.OriginOnlyHeaders);
  }
  request.Url = std::move(next);
}

}  // namespace

CurlHttpClient::EasyHandle CurlHttpClient::takeHandle(const std::string& origin) {
  auto it = idle_.find(origin);
  if (it == idle_.end() || it->second.empty()) {
    EasyHandle made(curl_easy_init());
    if (made) setUpNewHandle(made.get(), userAgent_, settings().Trust);
    return made;
  }
  EasyHandle handle = std::move(it->second.back());
  it->second.pop_back();
  if (it->second.empty()) idle_.erase(it);
  return handle;
}

void CurlHttpClient::keepHandle(const std::string& origin, EasyHandle handle) {
  auto it = idle_.find(origin);
  if (it == idle_.end()) {
    if (idle_.size() >= kIdleOrigins) return;  // the handle goes
    it = idle_.emplace(origin, std::vector<EasyHandle>()).first;
  }
  if (it->second.size() < kIdleHandlesPerOrigin) it->second.push_back(std::move(handle));
}

Task<Result<HttpResponse>> CurlHttpClient::Do(HttpRequest request) {
  using Clock = std::chrono::steady_clock;
  const Settings& config = settings();
  const auto deadline = Clock::now() + request.Timeout;

  if (!request.Interface.empty() && !CanBindToInterface()) {
    co_return {{}, Error::Failure(kNoInterfaceBinding)};
  }
  HttpResponse response;
  bool sendBody = request.Method != HttpMethod::kGet;
  const std::string origin = request.Url;
  while (true) {
    // The variables are read once, so a URL's proxy is the same every time:
    // worked out again only for another URL than the last one.
    if (proxyUrl_ != request.Url) {
      proxyChoice_ = ChooseProxy(config.Proxy, request.Url);
      proxyUrl_ = request.Url;
    }
    auto [proxy, proxyErr] = proxyChoice_;
    if (proxyErr.Failed()) co_return {{}, proxyErr};
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (remaining.count() <= 0) {
      co_return {{}, Error::Failure("exchange timed out after " +
                                    std::to_string(request.Timeout.count()) + " milliseconds")};
    }

    Hop hop;
    const std::string hopOrigin = originKey(request.Url);
    hop.easy.reset(takeHandle(hopOrigin).release());
    const HopRequest hopRequest{request.Url,
                                request.Headers,
                                sendBody ? &request.Body : nullptr,
                                request.Method == HttpMethod::kPatch ? "PATCH" : nullptr,
                                static_cast<long>(remaining.count()),
                                request.MaxBody,
                                proxy,
                                request.Family,
                                request.Interface};
    if (!setUpHop(hop, hopRequest)) co_return {{}, Error::Failure("out of memory")};
    CURL* e = hop.easy.get();
    const CURLcode rc = co_await multi_.Transfer(e);
    ++response.Requests;
    long connects = 0;
    curl_easy_getinfo(e, CURLINFO_NUM_CONNECTS, &connects);
    response.NewConnections += connects;
    if (rc != CURLE_OK) co_return {{}, transferError(hop, rc)};

    long status = 0;
    char* location = nullptr;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location);
    curl_easy_getinfo(e, CURLINFO_HTTP_VERSION, &response.HttpVersion);
    std::string next = location ? location : "";
    // A request that ended well leaves its handle for the next one.
    ForgetHop(e);
    keepHandle(hopOrigin, EasyHandle(hop.easy.release()));

    if (!request.FollowRedirects && status >= 300 && status <= 399) {
      co_return {{}, Error::Failure(RefusedRedirectText(status, next))};
    }
    const RedirectStep step =
        DecideRedirect(status, request.Url, next, sendBody, response.Requests);
    switch (step.Action) {
      case RedirectStep::kFinal:
        response.Status = status;
        response.Body = std::move(hop.sink.body);
        co_return {std::move(response), Error()};
      case RedirectStep::kFail:
        co_return {{}, Error::Failure(step.Error)};
      case RedirectStep::kFollowWithGet:
      case RedirectStep::kFollowSameMethod:
        break;
    }
    readyNextHop(request, step, origin, std::move(next), sendBody);
  }
}

}  // namespace norwik
