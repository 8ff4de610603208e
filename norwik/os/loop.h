// norwik/os/loop.h
//
// EventLoop: the process's one loop. It owns the wait: one poller (epoll on
// Linux, poll elsewhere) over every descriptor that anything waits on, and
// the timers. Every update run, HTTP exchange and tick is a task (task.h)
// driven from here, on the thread that calls Run: no other thread exists, so
// nothing the tasks share needs a lock. An idle process sleeps in the kernel
// until its next timer or descriptor.
//
// Tasks await what the loop offers: a time (SleepUntil, which an Event can
// cut short), a descriptor (WaitFor) and an Event that another task sets.
// Sources that speak in callbacks (libcurl's multi interface, curl_multi.h)
// use the same wait through Watch and CallAt. A source of its own (netlink, a
// notify socket, a child's pidfd) joins the same way, without a change here.
//
// Not thread-safe: one thread owns a loop and everything awaiting it.
#ifndef NORWIK_NORWIK_OS_LOOP_H_
#define NORWIK_NORWIK_OS_LOOP_H_

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "norwik/base/error.h"
#include "norwik/base/task.h"
#include "norwik/os/poller.h"

namespace norwik {

class Event;

// The error of a task that the loop can no longer wake: no timer, descriptor
// or queued wake-up is left, yet the task has not ended.
inline constexpr char kStuckTask[] = "the task waits on nothing that can wake it";

class EventLoop {
 public:
  using Clock = std::chrono::steady_clock;
  // What CallAt returns, for Cancel. Timers are kept in the order they come
  // due, those due together in the order they were set. The comparisons are
  // written out: a defaulted <=> would need time_point's, which C++20
  // libraries before libc++ 17 (NetBSD 10's) lack.
  struct TimerId {
    Clock::time_point When;
    uint64_t Serial = 0;
    bool operator==(const TimerId& other) const {
      return When == other.When && Serial == other.Serial;
    }
    bool operator<(const TimerId& other) const {
      return When < other.When || (When == other.When && Serial < other.Serial);
    }
  };

  EventLoop();
  // Tasks still alive are abandoned (a test's loop ends with all its tasks
  // done; the process's loop never ends).
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Starts `task` now: it runs until its first wait, and the loop drives it to
  // its end from there. The loop owns it meanwhile.
  void Spawn(Task<void> task);

  // Drives the spawned tasks until every one has ended, or until none of
  // those left can be woken (kStuckTask).
  Error Run();

  // Spawns `task`, drives the loop until it has ended (other tasks progress
  // meanwhile) and returns its result; kStuckTask when the loop can no longer
  // wake it, and the task is then left where it waits.
  template <typename T>
  Result<T> RunUntilDone(Task<T> task) {
    // Shared with the task: one left waiting may still end after this
    // returns, and must find its slot alive.
    auto result = std::make_shared<std::optional<T>>();
    Spawn(store(std::move(task), result));
    if (!runWhile([&] { return !result->has_value(); })) {
      return {{}, Error::Failure(kStuckTask)};
    }
    return {std::move(**result), Error()};
  }
  Error RunUntilDone(Task<void> task);

  // Tasks spawned and not yet ended.
  int LiveTasks() const { return live_; }

  // co_await SleepUntil(t): resumes at `t` (at once when it has passed).
  auto SleepUntil(Clock::time_point when) {
    struct Awaiter {
      EventLoop* loop;
      Clock::time_point when;
      bool await_ready() const { return when <= Clock::now(); }
      void await_suspend(std::coroutine_handle<> h) {
        loop->CallAt(when, [loop = loop, h] { loop->Wake(h); });
      }
      void await_resume() const {}
    };
    return Awaiter{this, when};
  }
  // co_await SleepUntil(t, cancel): resumes at `t`, or earlier once `cancel`
  // is set; true when the time came, false when cancelled.
  auto SleepUntil(Clock::time_point when, Event& cancel);

  // co_await WaitFor(fd, interest, deadline): resumes once `fd` is ready for
  // `interest` (Readiness bits; kBroken counts as ready) or `deadline` has
  // come: true when ready, false at the deadline. The error says that the
  // descriptor cannot be waited on. `fd` must stay open until then.
  auto WaitFor(int fd, unsigned interest, Clock::time_point deadline = Clock::time_point::max()) {
    struct Awaiter {
      EventLoop* loop;
      int fd;
      unsigned interest;
      Clock::time_point deadline;
      std::coroutine_handle<> waiter;
      std::optional<TimerId> timer;
      Result<bool> result;
      bool await_ready() const { return false; }
      bool await_suspend(std::coroutine_handle<> h) {
        waiter = h;
        result.Err = loop->Watch(fd, interest, [this](unsigned) { finish(true); });
        if (result.Err.Failed()) return false;
        if (deadline != Clock::time_point::max()) {
          timer = loop->CallAt(deadline, [this] { finish(false); });
        }
        return true;
      }
      void finish(bool ready) {
        loop->Unwatch(fd);
        if (timer) loop->Cancel(*timer);
        result.Value = ready;
        loop->Wake(waiter);
      }
      Result<bool> await_resume() { return std::move(result); }
    };
    return Awaiter{this, fd, interest, deadline, {}, {}, {}};
  }

  // For sources that speak in callbacks. Calls `callback` with the Readiness
  // bits every time the loop finds `fd` ready for `interest`, until Unwatch;
  // watching a watched descriptor replaces its interest and callback. A
  // callback may watch and unwatch any descriptor, itself included.
  using DescriptorCallback = std::function<void(unsigned events)>;
  Error Watch(int fd, unsigned interest, DescriptorCallback callback);
  void Unwatch(int fd);

  // Calls `callback` once, from the loop, when `when` has come.
  TimerId CallAt(Clock::time_point when, std::function<void()> callback);
  // Calls it not at all; nothing when it has been called already.
  void Cancel(TimerId id);

  // Resumes `h` on the loop's next turn, after what is running now.
  void Wake(std::coroutine_handle<> h) { ready_.push_back(h); }

 private:
  template <typename T>
  static Task<void> store(Task<T> task, std::shared_ptr<std::optional<T>> into) {
    into->emplace(co_await std::move(task));
  }

  // Drives the loop while `more` holds; false when it stopped because
  // nothing was left that could wake a task.
  bool runWhile(const std::function<bool()>& more);
  // One turn: resumes the woken tasks, or else calls the due timers, or else
  // waits for a descriptor or the next timer. False when there is nothing to
  // wait for.
  bool turn();
  bool resumeWoken();
  bool callDueTimers();

  Poller poller_;
  std::unordered_map<int, DescriptorCallback> watched_;
  std::map<TimerId, std::function<void()>> timers_;
  uint64_t nextTimer_ = 0;
  std::deque<std::coroutine_handle<>> ready_;
  std::vector<Poller::Ready> events_;
  int live_ = 0;
};

// A one-shot event: once set it stays set. Tasks await Wait(); Set wakes them
// all on the loop's next turn.
class Event {
 public:
  using WaiterId = uint64_t;

  explicit Event(EventLoop& loop) : loop_(loop) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  bool IsSet() const { return set_; }

  auto Wait() {
    struct Awaiter {
      Event* event;
      bool await_ready() const { return event->set_; }
      void await_suspend(std::coroutine_handle<> h) {
        event->OnSet([loop = &event->loop_, h] { loop->Wake(h); });
      }
      void await_resume() const {}
    };
    return Awaiter{this};
  }

  // For awaiters that wait on more than the event: calls `callback` once, on
  // Set, unless forgotten first.
  WaiterId OnSet(std::function<void()> callback);
  void Forget(WaiterId id);

 private:
  EventLoop& loop_;
  bool set_ = false;
  WaiterId nextWaiter_ = 0;
  std::vector<std::pair<WaiterId, std::function<void()>>> waiters_;
};

inline auto EventLoop::SleepUntil(Clock::time_point when, Event& cancel) {
  struct Awaiter {
    EventLoop* loop;
    Clock::time_point when;
    Event* cancel;
    std::coroutine_handle<> waiter;
    TimerId timer;
    Event::WaiterId watch = 0;
    bool timeCame = false;
    bool await_ready() {
      if (cancel->IsSet()) return true;
      timeCame = when <= Clock::now();
      return timeCame;
    }
    void await_suspend(std::coroutine_handle<> h) {
      waiter = h;
      timer = loop->CallAt(when, [this] {
        cancel->Forget(watch);
        timeCame = true;
        loop->Wake(waiter);
      });
      watch = cancel->OnSet([this] {
        loop->Cancel(timer);
        loop->Wake(waiter);
      });
    }
    bool await_resume() const { return timeCame; }
  };
  return Awaiter{this, when, &cancel, {}, {}, 0, false};
}

}  // namespace norwik

#endif  // NORWIK_NORWIK_OS_LOOP_H_
