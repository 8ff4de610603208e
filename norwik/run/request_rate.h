// norwik/run/request_rate.h
//
// RequestRate: at most N requests in any window of time (a second by
// default). Take() waits on the loop until one more fits. Used from the
// loop's one thread.
#ifndef NORWIK_NORWIK_RUN_REQUEST_RATE_H_
#define NORWIK_NORWIK_RUN_REQUEST_RATE_H_

#include <chrono>
#include <cstddef>
#include <deque>

#include "norwik/base/task.h"
#include "norwik/os/loop.h"

namespace norwik {

class RequestRate {
 public:
  // `loop` must outlive this.
  RequestRate(EventLoop& loop, size_t most,
              std::chrono::milliseconds window = std::chrono::seconds(1))
      : loop_(loop), most_(most), window_(window) {}

  // Returns when a request may go out, and counts it.
  Task<void> Take() {
    while (sent_.size() >= most_) {
      const EventLoop::Clock::time_point free = sent_.front() + window_;
      if (EventLoop::Clock::now() >= free) {
        sent_.pop_front();
        continue;
      }
      co_await loop_.SleepUntil(free);
    }
    sent_.push_back(EventLoop::Clock::now());
  }

 private:
  EventLoop& loop_;
  const size_t most_;
  const std::chrono::milliseconds window_;
  std::deque<EventLoop::Clock::time_point> sent_;  // the last most_ requests' times
};

}  // namespace norwik

#endif  // NORWIK_NORWIK_RUN_REQUEST_RATE_H_
