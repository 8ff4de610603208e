// norwik/testing/fake_http.h
//
// An HttpClient that records every request and answers from a script: the
// replies (or errors) queued for a URL, each once, the last one repeated until
// another is queued. Thread-safe.
#ifndef NORWIK_NORWIK_TESTING_FAKE_HTTP_H_
#define NORWIK_NORWIK_TESTING_FAKE_HTTP_H_

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "norwik/http.h"

namespace norwik::testing {

class FakeHttpClient : public HttpClient {
 public:
  // Queues a reply for `url`; the last reply queued for a URL is repeated.
  void Reply(const std::string& url, std::string body, long status = 200) {
    std::lock_guard lock(mu_);
    HttpResponse r;
    r.Status = status;
    r.Body = std::move(body);
    r.Requests = 1;
    replies_[url].queue.push_back({std::move(r), Error()});
  }
  // Queues a failed exchange for `url`.
  void Fail(const std::string& url, const std::string& text) {
    std::lock_guard lock(mu_);
    replies_[url].queue.push_back({{}, Error::Failure(text)});
  }

  Result<HttpResponse> Do(const HttpRequest& request) override {
    std::lock_guard lock(mu_);
    requests_.push_back(request);
    auto it = replies_.find(request.Url);
    if (it == replies_.end() || it->second.queue.empty()) {
      return {{}, Error::Failure("no reply scripted for " + request.Url)};
    }
    Script& script = it->second;
    if (script.servedFront && script.queue.size() > 1) script.queue.pop_front();
    script.servedFront = true;
    return script.queue.front();
  }

  std::vector<HttpRequest> Requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  mutable std::mutex mu_;
  struct Script {
    std::deque<Result<HttpResponse>> queue;
    bool servedFront = false;
  };
  std::map<std::string, Script> replies_;
  std::vector<HttpRequest> requests_;
};

}  // namespace norwik::testing

#endif  // NORWIK_NORWIK_TESTING_FAKE_HTTP_H_
