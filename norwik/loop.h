// norwik/loop.h
//
// EventLoop: the process's one loop. It waits on two things only: libcurl's
// sockets (through the one multi handle, which is also the pool of kept-alive
// connections) and the earliest timer that a task sleeps on. Every update run,
// HTTP exchange and tick is a task (task.h) driven from here, on the thread
// that calls Run: no other thread exists, so nothing the tasks share needs a
// lock. An idle process sleeps in the kernel until its next timer.
//
// Not thread-safe: one thread owns a loop and everything awaiting it.
#ifndef NORWIK_NORWIK_LOOP_H_
#define NORWIK_NORWIK_LOOP_H_

#include <curl/curl.h>

#include <chrono>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "norwik/task.h"

namespace norwik {

// Owns a libcurl multi handle.
class CurlMulti {
 public:
  CurlMulti();
  ~CurlMulti();
  CurlMulti(const CurlMulti&) = delete;
  CurlMulti& operator=(const CurlMulti&) = delete;
  CURLM* get() const { return multi_; }

 private:
  CURLM* multi_;
};

class EventLoop {
 public:
  using Clock = std::chrono::steady_clock;

  EventLoop();
  // Tasks still alive are abandoned (a test's loop ends with all its tasks
  // done; the process's loop never ends).
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Starts `task` now: it runs until its first wait, and the loop drives it to
  // its end from there. The loop owns it meanwhile.
  void Spawn(Task<void> task);

  // Drives the spawned tasks until every one has ended.
  void Run();

  // Spawns `task`, drives the loop until it has ended (other tasks progress
  // meanwhile) and returns its result.
  template <typename T>
  T RunUntilDone(Task<T> task) {
    std::optional<T> result;
    Spawn(store(std::move(task), &result));
    runWhile([&] { return !result.has_value(); });
    return std::move(*result);
  }
  void RunUntilDone(Task<void> task);

  // Tasks spawned and not yet ended.
  int LiveTasks() const { return live_; }

  // co_await SleepUntil(t): resumes at `t` (at once when it has passed).
  auto SleepUntil(Clock::time_point when) {
    struct Awaiter {
      EventLoop* loop;
      Clock::time_point when;
      bool await_ready() const { return when <= Clock::now(); }
      void await_suspend(std::coroutine_handle<> h) { loop->timers_.emplace(when, h); }
      void await_resume() const {}
    };
    return Awaiter{this, when};
  }

  // co_await Transfer(easy): runs the set-up easy handle on the multi handle
  // and resumes with its result once the transfer has ended and the handle
  // has left the multi handle. `easy` must live until then.
  auto Transfer(CURL* easy) {
    struct Awaiter {
      EventLoop* loop;
      CURL* easy;
      CURLcode result = CURLE_OK;
      std::coroutine_handle<> waiter;
      bool await_ready() const { return false; }
      bool await_suspend(std::coroutine_handle<> h) {
        waiter = h;
        return loop->startTransfer(easy, &result, &waiter);
      }
      CURLcode await_resume() const { return result; }
    };
    return Awaiter{this, easy, CURLE_OK, {}};
  }

  CURLM* Multi() const { return multi_.get(); }

 private:
  struct Pending {
    CURLcode* result;
    std::coroutine_handle<>* waiter;
  };

  template <typename T>
  static Task<void> store(Task<T> task, std::optional<T>* into) {
    into->emplace(co_await std::move(task));
  }

  // False (and `*result` set) when the handle could not be added.
  bool startTransfer(CURL* easy, CURLcode* result, std::coroutine_handle<>* waiter);
  // Resumes the sleepers whose time has come; whether there were any.
  bool fireTimers();
  // Resumes the tasks whose transfers ended; whether there were any.
  bool finishTransfers();
  void runWhile(const std::function<bool()>& more);

  CurlMulti multi_;
  std::multimap<Clock::time_point, std::coroutine_handle<>> timers_;
  std::map<CURL*, Pending> transfers_;
  int live_ = 0;
};

}  // namespace norwik

#endif  // NORWIK_NORWIK_LOOP_H_
