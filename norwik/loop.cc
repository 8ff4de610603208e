#include "norwik/loop.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <utility>
#include <vector>

namespace norwik {
namespace {

// Connections kept in the pool in all. libcurl has no cap per host for idle
// connections, so a host may hold more than two of them.
constexpr long kMaxCachedConnections = 100;

// A spawned task: starts at once, frees itself at its end.
detail::Detached runDetached(Task<void> task, int* live) {
  co_await std::move(task);
  --*live;
}

void initCurlOnce() {
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)init;
}

}  // namespace

CurlMulti::CurlMulti() {
  initCurlOnce();
  multi_ = curl_multi_init();
  if (multi_) curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kMaxCachedConnections);
}

CurlMulti::~CurlMulti() {
  if (multi_) curl_multi_cleanup(multi_);
}

EventLoop::EventLoop() = default;

EventLoop::~EventLoop() {
  for (auto& [easy, pending] : transfers_) curl_multi_remove_handle(multi_.get(), easy);
}

void EventLoop::Spawn(Task<void> task) {
  ++live_;
  runDetached(std::move(task), &live_);
}

void EventLoop::Run() {
  runWhile([this] { return live_ > 0; });
}

void EventLoop::RunUntilDone(Task<void> task) {
  bool done = false;
  auto wrap = [](Task<void> t, bool* flag) -> Task<void> {
    co_await std::move(t);
    *flag = true;
  };
  Spawn(wrap(std::move(task), &done));
  runWhile([&] { return !done; });
}

bool EventLoop::startTransfer(CURL* easy, CURLcode* result, std::coroutine_handle<>* waiter) {
  if (!multi_.get() || curl_multi_add_handle(multi_.get(), easy) != CURLM_OK) {
    *result = CURLE_FAILED_INIT;
    return false;
  }
  transfers_[easy] = Pending{result, waiter};
  return true;
}

bool EventLoop::fireTimers() {
  std::vector<std::coroutine_handle<>> due;
  const auto now = Clock::now();
  while (!timers_.empty() && timers_.begin()->first <= now) {
    due.push_back(timers_.begin()->second);
    timers_.erase(timers_.begin());
  }
  for (std::coroutine_handle<> h : due) h.resume();
  return !due.empty();
}

bool EventLoop::finishTransfers() {
  int running = 0;
  curl_multi_perform(multi_.get(), &running);
  // Take every finished transfer off the multi handle first, then resume
  // their tasks: a resumed task may start new transfers.
  std::vector<std::coroutine_handle<>> done;
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &queued)) {
    if (msg->msg != CURLMSG_DONE) continue;
    auto it = transfers_.find(msg->easy_handle);
    if (it == transfers_.end()) continue;
    *it->second.result = msg->data.result;
    done.push_back(*it->second.waiter);
    curl_multi_remove_handle(multi_.get(), msg->easy_handle);
    transfers_.erase(it);
  }
  for (std::coroutine_handle<> h : done) h.resume();
  return !done.empty();
}

void EventLoop::runWhile(const std::function<bool()>& more) {
  while (more()) {
    bool progressed = fireTimers();
    if (!transfers_.empty()) progressed |= finishTransfers();
    if (!more()) return;
    if (progressed) continue;  // resumed tasks may have work for libcurl at once
    if (transfers_.empty() && timers_.empty()) return;  // nothing left that could wake a task

    // Sleep until the next timer; libcurl shortens the wait to its own
    // time-outs while transfers are under way.
    int waitMs = INT_MAX;
    if (!timers_.empty()) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(timers_.begin()->first - Clock::now());
      waitMs = static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
    }
    curl_multi_poll(multi_.get(), nullptr, 0, waitMs, nullptr);
  }
}

}  // namespace norwik
