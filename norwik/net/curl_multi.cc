#include "norwik/net/curl_multi.h"

#include <vector>

namespace norwik {
namespace {

// Connections kept in the pool in all. libcurl has no cap per host for idle
// connections, so a host may hold more than two of them.
constexpr long kMaxCachedConnections = 100;

void initCurlOnce() {
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)init;
}

}  // namespace

CurlMulti::CurlMulti(EventLoop& loop) : loop_(loop) {
  initCurlOnce();
  multi_ = curl_multi_init();
  if (!multi_) return;
  curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kMaxCachedConnections);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlMulti::onSocket);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlMulti::onTimer);
  curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
}

CurlMulti::~CurlMulti() {
  if (timer_) loop_.Cancel(*timer_);
  for (curl_socket_t s : sockets_) loop_.Unwatch(s);
  if (!multi_) return;
  // Cleaning up closes the pool's connections: the loop must hear nothing
  // of it any more.
  curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, nullptr);
  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, nullptr);
  for (const auto& [easy, pending] : transfers_) curl_multi_remove_handle(multi_, easy);
  curl_multi_cleanup(multi_);
}

int CurlMulti::onSocket(CURL*, curl_socket_t s, int what, void* self, void*) {
  auto* multi = static_cast<CurlMulti*>(self);
  if (what == CURL_POLL_REMOVE) {
    multi->loop_.Unwatch(s);
    multi->sockets_.erase(s);
    return 0;
  }
  const unsigned interest = ((what & CURL_POLL_IN) ? kReadable : 0u) |
                            ((what & CURL_POLL_OUT) ? kWritable : 0u);
  const Error err = multi->loop_.Watch(s, interest, [multi, s](unsigned events) {
    const int flags = ((events & kReadable) ? CURL_CSELECT_IN : 0) |
                      ((events & kWritable) ? CURL_CSELECT_OUT : 0) |
                      ((events & kBroken) ? CURL_CSELECT_ERR : 0);
    multi->act(s, flags);
  });
  if (err.Failed()) return -1;  // libcurl fails the transfers on this socket
  multi->sockets_.insert(s);
  return 0;
}

int CurlMulti::onTimer(CURLM*, long timeoutMs, void* self) {
  auto* multi = static_cast<CurlMulti*>(self);
  if (multi->timer_) multi->loop_.Cancel(*multi->timer_);
  multi->timer_.reset();
  if (timeoutMs < 0) return 0;
  // Even a time-out of 0 waits for the loop: libcurl must not be called
  // back from inside its own callback.
  multi->timer_ = multi->loop_.CallAt(
      EventLoop::Clock::now() + std::chrono::milliseconds(timeoutMs), [multi] {
        multi->timer_.reset();
        multi->act(CURL_SOCKET_TIMEOUT, 0);
      });
  return 0;
}

bool CurlMulti::start(CURL* easy, CURLcode* result, std::coroutine_handle<>* waiter) {
  if (!multi_ || !easy || curl_multi_add_handle(multi_, easy) != CURLM_OK) {
    *result = CURLE_FAILED_INIT;
    return false;
  }
  transfers_[easy] = Pending{result, waiter};
  return true;
}

void CurlMulti::act(curl_socket_t s, int events) {
  int running = 0;
  curl_multi_socket_action(multi_, s, events, &running);
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
    if (msg->msg != CURLMSG_DONE) continue;
    CURL* easy = msg->easy_handle;
    const CURLcode result = msg->data.result;
    auto it = transfers_.find(easy);
    if (it == transfers_.end()) continue;
    *it->second.result = result;
    loop_.Wake(*it->second.waiter);
    transfers_.erase(it);
    // `msg` is not to be read after this.
    curl_multi_remove_handle(multi_, easy);
  }
}

}  // namespace norwik
