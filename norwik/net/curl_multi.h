// norwik/net/curl_multi.h
//
// CurlMulti: a libcurl multi handle driven by the event loop. libcurl tells
// it which sockets to wait on and when its next time-out is
// (CURLMOPT_SOCKETFUNCTION, CURLMOPT_TIMERFUNCTION); it hands those to the
// loop and calls curl_multi_socket_action when one comes. The multi handle is
// also the pool of kept-alive connections that every transfer made through it
// shares.
#ifndef NORWIK_NORWIK_NET_CURL_MULTI_H_
#define NORWIK_NORWIK_NET_CURL_MULTI_H_

#include <curl/curl.h>

#include <coroutine>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "norwik/os/loop.h"

namespace norwik {

class CurlMulti {
 public:
  // `loop` must outlive the multi handle.
  explicit CurlMulti(EventLoop& loop);
  // Transfers under way are abandoned: their tasks are never resumed.
  ~CurlMulti();
  CurlMulti(const CurlMulti&) = delete;
  CurlMulti& operator=(const CurlMulti&) = delete;

  // co_await Transfer(easy): runs the set-up easy handle and resumes with its
  // result once the transfer has ended and the handle has left the multi
  // handle. `easy` must live until then.
  auto Transfer(CURL* easy) {
    struct Awaiter {
      CurlMulti* multi;
      CURL* easy;
      CURLcode result = CURLE_OK;
      std::coroutine_handle<> waiter;
      bool await_ready() const { return false; }
      bool await_suspend(std::coroutine_handle<> h) {
        waiter = h;
        return multi->start(easy, &result, &waiter);
      }
      CURLcode await_resume() const { return result; }
    };
    return Awaiter{this, easy, CURLE_OK, {}};
  }

  // Transfers under way.
  size_t Running() const { return transfers_.size(); }

 private:
  struct Pending {
    CURLcode* result;
    std::coroutine_handle<>* waiter;
  };

  static int onSocket(CURL* easy, curl_socket_t s, int what, void* self, void* socketData);
  static int onTimer(CURLM* multi, long timeoutMs, void* self);

  // False (and `*result` set) when the handle could not be added.
  bool start(CURL* easy, CURLcode* result, std::coroutine_handle<>* waiter);
  // Tells libcurl that `s` (or its time-out) is due, then wakes the tasks
  // whose transfers ended.
  void act(curl_socket_t s, int events);

  EventLoop& loop_;
  CURLM* multi_ = nullptr;
  std::optional<EventLoop::TimerId> timer_;
  std::unordered_set<curl_socket_t> sockets_;  // those the loop watches for libcurl
  std::unordered_map<CURL*, Pending> transfers_;
};

}  // namespace norwik

#endif  // NORWIK_NORWIK_NET_CURL_MULTI_H_
