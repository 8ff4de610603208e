#include "norwik/http.h"

#include <curl/curl.h>

#include <strings.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <thread>

namespace norwik {
namespace {

// Pool settings.
constexpr long kConnectTimeoutSeconds = 30;  // TCP, proxy and TLS set-up together
constexpr long kKeepAliveSeconds = 30;       // TCP keep-alive probes
constexpr long kMaxIdleSeconds = 90;         // a cached connection older than this is closed
// Connections kept in the cache in all. libcurl has no cap per host for idle
// connections, so a host may hold more than two of them.
constexpr long kMaxCachedConnections = 100;

constexpr char kContact[] = "norwik@example.org";

struct EasyDeleter {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void initCurlOnce() {
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)init;
}

std::string getenvOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The reply body of one hop, capped.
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
    sink->body.append(data, n);
    return n;
  }
};

bool isRedirectWithGet(long status) { return status == 301 || status == 302 || status == 303; }
bool isRedirectKeepingMethod(long status) { return status == 307 || status == 308; }

}  // namespace

// The worker thread and the multi handle it alone touches. Callers hand it a
// fully set-up easy handle and wait until the transfer is done.
class CurlHttpClient::Pool {
 public:
  Pool() : multi_(curl_multi_init()) {
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kMaxCachedConnections);
    worker_ = std::thread(&Pool::loop, this);
  }

  ~Pool() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    work_.notify_one();
    curl_multi_wakeup(multi_);
    worker_.join();
    curl_multi_cleanup(multi_);
  }

  // Runs `easy` to its end on the shared multi handle.
  CURLcode Perform(CURL* easy) {
    Transfer t{easy};
    {
      std::lock_guard lock(mu_);
      if (stop_) return CURLE_ABORTED_BY_CALLBACK;
      pending_.push_back(&t);
    }
    work_.notify_one();
    curl_multi_wakeup(multi_);
    std::unique_lock lock(mu_);
    done_.wait(lock, [&] { return t.done; });
    return t.result;
  }

 private:
  struct Transfer {
    CURL* easy;
    CURLcode result = CURLE_OK;
    bool done = false;
  };

  void finish(Transfer* t, CURLcode result) {
    std::lock_guard lock(mu_);
    t->result = result;
    t->done = true;
    done_.notify_all();
  }

  void loop() {
    std::vector<Transfer*> running;
    while (true) {
      std::deque<Transfer*> added;
      bool stop;
      {
        std::unique_lock lock(mu_);
        // With nothing under way, sleep until there is: an idle process
        // makes no wake-ups. Kept-alive connections need no attention.
        if (running.empty()) work_.wait(lock, [&] { return stop_ || !pending_.empty(); });
        added.swap(pending_);
        stop = stop_;
      }
      if (stop) {
        for (Transfer* t : added) finish(t, CURLE_ABORTED_BY_CALLBACK);
        for (Transfer* t : running) {
          curl_multi_remove_handle(multi_, t->easy);
          finish(t, CURLE_ABORTED_BY_CALLBACK);
        }
        return;
      }
      for (Transfer* t : added) {
        curl_easy_setopt(t->easy, CURLOPT_PRIVATE, t);
        if (CURLMcode rc = curl_multi_add_handle(multi_, t->easy); rc != CURLM_OK) {
          finish(t, CURLE_FAILED_INIT);
        } else {
          running.push_back(t);
        }
      }

      int stillRunning = 0;
      curl_multi_perform(multi_, &stillRunning);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
        CURLcode result = msg->data.result;
        curl_multi_remove_handle(multi_, msg->easy_handle);
        std::erase(running, t);
        finish(t, result);
      }
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  CURLM* multi_;
  std::mutex mu_;
  std::condition_variable done_;  // a transfer finished
  std::condition_variable work_;  // a transfer was handed in, or stop_ set
  std::deque<Transfer*> pending_;  // guarded by mu_
  bool stop_ = false;              // guarded by mu_
  std::thread worker_;
};

CurlHttpClient::CurlHttpClient(std::string userAgent) : userAgent_(std::move(userAgent)) {
  initCurlOnce();
  pool_ = std::make_unique<Pool>();
}

CurlHttpClient::~CurlHttpClient() = default;

std::string CurlHttpClient::DefaultUserAgent() {
  return std::string("norwik/") + NORWIK_VERSION + " (" + kContact + ")";
}

const CurlHttpClient::Settings& CurlHttpClient::settings() {
  std::call_once(settingsOnce_, [this] {
    settings_.Proxy = ProxyEnvironment::FromProcess();
    settings_.CaFile = getenvOrEmpty("SSL_CERT_FILE");
    settings_.CaDir = getenvOrEmpty("SSL_CERT_DIR");
  });
  return settings_;
}

Result<HttpResponse> CurlHttpClient::Do(const HttpRequest& request) {
  using Clock = std::chrono::steady_clock;
  const Settings& config = settings();
  const auto deadline = Clock::now() + request.Timeout;

  HttpResponse response;
  std::string method = request.Method;
  std::string url = request.Url;
  std::string body = request.Body;
  bool sendBody = method == "POST";
  std::vector<std::string> headers = request.Headers;

  for (int redirects = 0;; ++redirects) {
    auto [proxy, proxyErr] = ChooseProxy(config.Proxy, url);
    if (proxyErr.Failed()) return {{}, proxyErr};

    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (remaining.count() <= 0) {
      return {{}, Error::Failure("exchange timed out after " +
                                 std::to_string(request.Timeout.count()) + " milliseconds")};
    }

    // What the easy handle points to is declared first, so that it outlives
    // the handle.
    char errorText[CURL_ERROR_SIZE] = "";
    BodySink sink;
    sink.max = request.MaxBody;
    Slist headerList;
    auto addHeader = [&](const std::string& h) {
      curl_slist* next = curl_slist_append(headerList.get(), h.c_str());
      if (next) {
        (void)headerList.release();
        headerList.reset(next);
      }
    };
    // The system sends no header of its own: take out libcurl's defaults.
    addHeader("Accept:");
    addHeader("Expect:");
    for (const std::string& h : headers) addHeader(h);

    EasyHandle easy(curl_easy_init());
    if (!easy) return {{}, Error::Failure("out of memory")};
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
    curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, kMaxIdleSeconds);
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(e, CURLOPT_USERAGENT, userAgent_.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(e, CURLOPT_NOPROXY, "");
    if (!config.CaFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, config.CaFile.c_str());
    if (!config.CaDir.empty()) curl_easy_setopt(e, CURLOPT_CAPATH, config.CaDir.c_str());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &BodySink::Write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
    if (sendBody) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
    } else {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }

    CURLcode rc = pool_->Perform(e);
    ++response.Requests;
    long connects = 0;
    curl_easy_getinfo(e, CURLINFO_NUM_CONNECTS, &connects);
    response.NewConnections += connects;
    if (rc != CURLE_OK) {
      if (sink.overflow) {
        return {{}, Error::Failure("reply body larger than " + std::to_string(request.MaxBody) +
                                   " bytes")};
      }
      return {{}, Error::Failure(errorText[0] ? errorText : curl_easy_strerror(rc))};
    }

    long status = 0;
    char* location = nullptr;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location);
    curl_easy_getinfo(e, CURLINFO_HTTP_VERSION, &response.HttpVersion);
    std::string next = location ? location : "";

    const bool withGet = isRedirectWithGet(status);
    if (withGet && next.empty()) {
      return {{}, Error::Failure(std::to_string(status) + " reply without a Location header")};
    }
    if (!withGet && !(isRedirectKeepingMethod(status) && !next.empty())) {
      response.Status = status;
      response.Body = std::move(sink.body);
      return {std::move(response), Error()};
    }
    if (redirects + 1 >= kMaxRequests) return {{}, Error::Failure(kTooManyRedirects)};
    if (withGet) {
      method = "GET";
      sendBody = false;
      body.clear();
      std::erase_if(headers, [](const std::string& h) {
        return h.size() >= 13 && strncasecmp(h.c_str(), "content-type:", 13) == 0;
      });
    }
    url = next;
  }
}

}  // namespace norwik
