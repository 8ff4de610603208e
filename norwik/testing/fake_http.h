// norwik/testing/fake_http.h
//
// An HttpClient that records every request and answers from a script: the
// replies (or errors) queued for a URL, each once, the last one repeated until
// another is queued. It answers at once, or after a delay on an event loop, so
// that callers on that loop interleave.
#ifndef NORWIK_NORWIK_TESTING_FAKE_HTTP_H_
#define NORWIK_NORWIK_TESTING_FAKE_HTTP_H_

#include <deque>
#include <map>
#include <chrono>
#include <string>
#include <vector>

#include "norwik/net/http_client.h"
#include "norwik/os/loop.h"

namespace norwik::testing {

class FakeHttpClient : public HttpClient {
 public:
  // Queues a reply for `url`; the last reply queued for a URL is repeated.
  void Reply(const std::string& url, std::string body, long status = 200) {
    HttpResponse r;
    r.Status = status;
    r.Body = std::move(body);
    r.Requests = 1;
    replies_[url].queue.push_back({std::move(r), Error()});
  }
  // Queues a failed exchange for `url`.
  void Fail(const std::string& url, const std::string& text) {
    replies_[url].queue.push_back({{}, Error::Failure(text)});
  }
  // Every later answer comes `delay` after its request, slept on `loop`.
  void Delay(EventLoop& loop, std::chrono::milliseconds delay) {
    loop_ = &loop;
    delay_ = delay;
  }

  Task<Result<HttpResponse>> Do(HttpRequest request) override {
    requests_.push_back(request);
    if (loop_) co_await loop_->SleepUntil(EventLoop::Clock::now() + delay_);
    auto it = replies_.find(request.Url);
    if (it == replies_.end() || it->second.queue.empty()) {
      co_return {{}, Error::Failure("no reply scripted for " + request.Url)};
    }
    Script& script = it->second;
    if (script.servedFront && script.queue.size() > 1) script.queue.pop_front();
    script.servedFront = true;
    co_return script.queue.front();
  }

  const std::vector<HttpRequest>& Requests() const { return requests_; }

 private:
  EventLoop* loop_ = nullptr;
  std::chrono::milliseconds delay_{0};
  struct Script {
    std::deque<Result<HttpResponse>> queue;
    bool servedFront = false;
  };
  std::map<std::string, Script> replies_;
  std::vector<HttpRequest> requests_;
};

}  // namespace norwik::testing

#endif  // NORWIK_NORWIK_TESTING_FAKE_HTTP_H_
